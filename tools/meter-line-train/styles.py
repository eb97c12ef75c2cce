"""The styles the generator writes: meter, tempo range, feel, instruments and
patterns. Pattern strings cover one bar on the style's step grid (steps_per_beat
steps to the beat): 'X' accent, 'x' hit, 'o' soft, 'g' ghost, '.' rest. In
bass and chord rhythms 'x' starts a note and '-' holds it.

The beat is what a DJ counts: a quarter note in 4/4 and 3/4, a dotted
quarter in 12/8. Half-time styles keep the fast count (snare on three), and so does
hardcore at 150-190 BPM: every kick is a beat. New styles go at the end of
the list, as a song's seed comes from its style's place in it.
"""

from dataclasses import dataclass, field

# General MIDI percussion keys.
DRUM_KEYS = {
    "kick": 36, "kick2": 35, "snare": 38, "snare2": 40, "rim": 37, "clap": 39, "chh": 42, "phh": 44, "ohh": 46,
    "ride": 51, "bell": 53, "crash": 49, "tamb": 54, "cowbell": 56, "shaker": 70, "conga_hi": 62, "conga_lo": 64,
    "tom_lo": 45, "tom_mid": 47, "tom_hi": 50, "clave": 75,
}

KIT_STANDARD, KIT_ROOM, KIT_POWER, KIT_ELECTRONIC, KIT_808, KIT_JAZZ, KIT_BRUSH = 0, 8, 16, 24, 25, 32, 40


@dataclass
class Style:
    name: str
    beats_per_bar: int
    steps_per_beat: int
    tempo: tuple
    drums: list  # patterns: {drum: string}
    bass: list  # rhythms
    chords: list  # rhythms
    kits: list
    bass_programs: list
    chord_programs: list
    lead_programs: list
    pad_programs: list = field(default_factory=lambda: [48, 49, 50, 88, 89, 90, 91, 94, 95])
    swing: tuple = (0.5, 0.5)  # where the second of two steps falls within the pair (0.5 straight)
    humanise_ms: tuple = (0.0, 2.0)
    drift: float = 0.0  # largest relative tempo wander
    walking_bass: bool = False
    mode: str = "any"  # "major", "minor", "blues", "jazz", "any"
    swung: bool = False  # a feel with triplet or swung subdivisions (reported apart)
    training_share: int = 1  # training songs, in multiples of the per-style count


STYLES = [
    Style(
        "house", 4, 4, (110, 135),
        drums=[
            {"kick": "x...x...x...x...", "clap": "....x.......x...", "ohh": "..x...x...x...x.", "chh": "x.x.x.x.x.x.x.x."},
            {"kick": "x...x...x...x...", "snare": "....x.......x...", "ohh": "..x...x...x...x.", "chh": "xxxxxxxxxxxxxxxx",
             "shaker": "..x...x...x...x."},
            {"kick": "x...x...x...x...", "clap": "....x.......x...", "ohh": "..x...x...x...x.", "tamb": "....x.......x..."},
        ],
        bass=["..x...x...x...x.", "x..x..x...x..x..", "..x-..x-..x-..x-", "x-..x-..x-..x-.."],
        chords=["...x..x....x..x.", "x---------------", "..x...x...x...x.", "x--.....x--....."],
        kits=[KIT_808, KIT_ELECTRONIC, KIT_STANDARD], bass_programs=[38, 39, 33, 87],
        chord_programs=[4, 5, 0, 81, 89, 16, 18], lead_programs=[80, 81, 82, 84, 11, 12], swing=(0.5, 0.58),
        mode="any"),
    Style(
        "techno", 4, 4, (120, 160),
        drums=[
            {"kick": "x...x...x...x...", "ohh": "..x...x...x...x.", "chh": "xxxxxxxxxxxxxxxx", "rim": "...x.....x....x."},
            {"kick": "x...x...x...x...", "clap": "....x.......x...", "ohh": "..x...x...x...x."},
            {"kick": "x...x...x...x...", "chh": "x.xxx.xxx.xxx.xx", "ride": "..x...x...x...x.", "clap": "....x.......x..."},
        ],
        bass=["..xx..xx..xx..xx", "..x...x...x...x.", "xxxxxxxxxxxxxxxx", "x.x.x.x.x.x.x.x."],
        chords=["x.........x.....", "...x.....x......", "x---------------", "................"],
        kits=[KIT_ELECTRONIC, KIT_808, KIT_POWER], bass_programs=[38, 39, 87], chord_programs=[81, 80, 90, 95, 62],
        lead_programs=[80, 81, 84, 98], mode="minor"),
    Style(
        "pop", 4, 4, (70, 180),
        drums=[
            {"kick": "x...x...x...x...", "snare": "....x.......x...", "ohh": "..x...x...x...x.", "chh": "x.xxx.xxx.xxx.xx"},
            {"kick": "x.....x.x.......", "snare": "....x.......x...", "chh": "x.x.x.x.x.x.x.x.", "tamb": "....x.......x..."},
            {"kick": "x...x...x...x...", "clap": "....x.......x...", "chh": "xxxxxxxxxxxxxxxx"},
        ],
        bass=["x.x.x.x.x.x.x.x.", "x..x..x.x..x..x.", "x-x-x-x-x-x-x-x-", "x---x---x---x---"],
        chords=["x.x.x.x.x.x.x.x.", "x---x---x---x---", "x--x--x---x--x--", "..x...x...x...x."],
        kits=[KIT_STANDARD, KIT_ROOM, KIT_ELECTRONIC], bass_programs=[33, 34, 38],
        chord_programs=[0, 1, 4, 24, 25, 27, 48], lead_programs=[80, 73, 56, 65, 11, 81], humanise_ms=(0.0, 6.0),
        drift=0.005, mode="major"),
    Style(
        "hiphop", 4, 4, (70, 105),
        drums=[
            {"kick": "x......x..x.....", "snare": "....x.......x...", "chh": "x.x.x.x.x.x.x.x."},
            {"kick": "x..x......x..x..", "snare": "....x.......x...", "chh": "xxxxxxxxxxxxxxxx"},
            {"kick": "x.....x...x.....", "snare": "....x.......x..g", "chh": "x.x.x.x.x.xxx.x.", "ohh": "..............x."},
        ],
        bass=["x-.....x-.x-....", "x--x......x--x..", "x-------..x-----", "x......x..x....."],
        chords=["x---------------", "x-------x-------", "x-....x-....x-..", "................"],
        kits=[KIT_808, KIT_STANDARD, KIT_ROOM], bass_programs=[33, 38, 35, 32], chord_programs=[4, 5, 0, 11, 89, 48],
        lead_programs=[73, 11, 65, 80, 56], swing=(0.5, 0.67), humanise_ms=(0.0, 8.0), mode="minor"),
    # Trap and half-time stop at 145: faster, and stretched in training, their
    # fast count would be hip-hop's and rock's half bar labelled the other way.
    Style(
        "trap", 4, 4, (125, 145),
        drums=[
            {"kick": "x.......x.x.....", "snare": "........x.......", "chh": "x.x.x.x.x.x.x.x."},
            {"kick": "x..x......x.....", "clap": "........x.......", "chh": "xxxxx.x.xxxxx.x."},
            {"kick": "x.........x..x..", "snare": "........x.......", "chh": "x.x.x.xxx.x.x.xx", "ohh": "......x........."},
        ],
        bass=["x-------x-x-----", "x--------x------", "x-------......x-"],
        chords=["x---------------", "x-------x-------", "................"],
        kits=[KIT_808], bass_programs=[38, 39, 87], chord_programs=[88, 89, 4, 11, 48, 91],
        lead_programs=[80, 11, 12, 79, 46], mode="minor"),
    Style(
        "breakbeat", 4, 4, (100, 150),
        drums=[
            {"kick": "x.........x.....", "snare": "....x.......x...", "chh": "x.x.x.x.x.x.x.x."},
            {"kick": "x.x.......x..x..", "snare": "....x..g.g..x...", "chh": "xxxxxxxxxxxxxxxx"},
            {"kick": "x......x..x.....", "snare": "....x.......x..g", "ohh": "..x...x...x...x.", "chh": "x...x...x...x..."},
        ],
        bass=["x-.x......x-....", "x-x-......x-x-..", "x...x...x...x..."],
        chords=["x-------........", "...x.....x......", "x---------------"],
        kits=[KIT_STANDARD, KIT_ELECTRONIC, KIT_808, KIT_POWER], bass_programs=[38, 39, 33],
        chord_programs=[81, 90, 4, 62, 50], lead_programs=[80, 81, 84], swing=(0.5, 0.55), humanise_ms=(0.0, 3.0),
        mode="minor"),
    Style(
        "dnb", 4, 4, (160, 190),
        drums=[
            {"kick": "x.........x.....", "snare": "....x.......x...", "chh": "x.x.x.x.x.x.x.x."},
            {"kick": "x.........x..x..", "snare": "....x..g....x...", "ride": "x.x.x.x.x.x.x.x."},
            {"kick": "x.x.......x.....", "snare": "....x.......x...", "chh": "xxxxxxxxxxxxxxxx"},
        ],
        bass=["x-------x-------", "x---------x-----", "x-------------x-"],
        chords=["x---------------", "x-------x-------", "................"],
        kits=[KIT_STANDARD, KIT_ELECTRONIC, KIT_ROOM], bass_programs=[38, 39, 87, 33],
        chord_programs=[89, 90, 91, 50, 4], lead_programs=[80, 81, 73, 11], humanise_ms=(0.0, 2.0), mode="minor"),
    Style(
        "halftime", 4, 4, (130, 145),
        drums=[
            {"kick": "x.........x.....", "snare": "........x.......", "chh": "x.x.x.x.x.x.x.x."},
            {"kick": "x.....x.........", "snare": "........x.......", "ride": "x.x.x.x.x.x.x.x."},
            {"kick": "x..........x....", "snare": "........x.......", "chh": "x.xxx.xxx.xxx.xx"},
        ],
        bass=["x---------------", "x-------x-------", "x-----x---------"],
        chords=["x---------------", "................", "x-------x-------"],
        kits=[KIT_STANDARD, KIT_ELECTRONIC, KIT_808], bass_programs=[38, 39, 87],
        chord_programs=[89, 90, 91, 50], lead_programs=[80, 81, 84], mode="minor"),
    Style(
        "funk", 4, 4, (82, 125),
        drums=[
            {"kick": "x..x..x...x..x..", "snare": "....x..g.g..x..g", "chh": "xxxxxxxxxxxxxxxx"},
            {"kick": "x.x....x..x.....", "snare": "....x..g....x.g.", "chh": "x.x.x.x.x.x.x.x.", "ohh": "..............x."},
            {"kick": "x......x.xx.....", "snare": "....x.g.....x...", "chh": "xxxxxxxxxxxxxxxx"},
        ],
        bass=["x.xx..x.x.x..xx.", "x..x.xx...x.x..x", "x-.x..x...x-.xx."],
        chords=[".x.x.x.x.x.x.x.x", "x.x..x.x..x.x..x", "....x.......x...", "x--.x--.x--.x--."],
        kits=[KIT_STANDARD, KIT_ROOM], bass_programs=[36, 37, 33, 34], chord_programs=[28, 27, 17, 16, 4, 61],
        lead_programs=[61, 56, 65, 66, 80], swing=(0.5, 0.6), humanise_ms=(2.0, 8.0), drift=0.008, mode="blues",
        training_share=2),
    Style(
        "rock", 4, 2, (70, 200),
        drums=[
            {"kick": "x...x...", "snare": "..x...x.", "chh": "xxxxxxxx"},
            {"kick": "x..xx...", "snare": "..x...x.", "ride": "xxxxxxxx"},
            {"kick": "x...x.x.", "snare": "..x...x.", "chh": "xxxxxxxx", "crash": "x......."},
        ],
        bass=["xxxxxxxx", "x-x-x-x-", "x-.xx-.x", "x---x---"],
        chords=["xxxxxxxx", "x---x---", "x-.xx-.x", "x-------"],
        kits=[KIT_POWER, KIT_STANDARD, KIT_ROOM], bass_programs=[33, 34, 35], chord_programs=[29, 30, 27, 25, 18, 0],
        lead_programs=[29, 30, 81, 65], humanise_ms=(3.0, 10.0), drift=0.012, mode="any"),
    Style(
        "reggae", 4, 3, (60, 95),
        drums=[
            {"kick": "......x.....", "rim": "......x.....", "chh": "x.xx.xx.xx.x"},
            {"kick": "......x.....", "snare": "......x.....", "chh": "x..x..x..x..", "ohh": "...........x"},
            {"kick": "x.....x.....", "rim": "......x.....", "chh": "x.xx.xx.xx.x"},
        ],
        bass=["..x-.x..x-x.", "...x-.x-..x.", ".x-x..x-.x.."],
        chords=["...x.....x..", "...x.x...x.x", "..x..x..x..x"],
        kits=[KIT_STANDARD, KIT_ROOM], bass_programs=[33, 34, 38], chord_programs=[16, 17, 27, 28, 4],
        lead_programs=[56, 65, 11, 73, 22], humanise_ms=(2.0, 8.0), drift=0.006, mode="any", swung=True,
        training_share=2),
    Style(
        "shuffle", 4, 3, (78, 170),
        drums=[
            {"kick": "x.....x.....", "snare": "...x.....x..", "chh": "x.xx.xx.xx.x"},
            {"kick": "x..x..x..x..", "snare": "...x.....x..", "ride": "x.xx.xx.xx.x"},
            {"kick": "x.....x.x...", "snare": "...x.....x.g", "chh": "x.xx.xx.xx.x"},
        ],
        bass=["x.xx.xx.xx.x", "x-.x-.x-.x-.", "x.xx.xx.xx.x"],
        chords=["x.xx.xx.xx.x", "...x-....x-.", "x-.x-.x-.x-."],
        kits=[KIT_STANDARD, KIT_ROOM, KIT_JAZZ], bass_programs=[32, 33, 34], chord_programs=[0, 2, 16, 17, 25, 26],
        lead_programs=[65, 66, 22, 56, 26], humanise_ms=(3.0, 10.0), drift=0.01, mode="blues", swung=True),
    Style(
        "swing", 4, 3, (90, 200),
        drums=[
            {"ride": "x..x.xx..x.x", "phh": "...x.....x..", "kick": "o.....o....."},
            {"ride": "x..x.xx..x.x", "phh": "...x.....x..", "snare": "........g..g"},
            {"ride": "x..x.xx..x.x", "phh": "...x.....x..", "kick": "o..o..o..o.."},
        ],
        bass=["x-.x-.x-.x-."],
        chords=["x-....x-....", ".....x-.....", "x-...x-....."],
        kits=[KIT_JAZZ, KIT_BRUSH], bass_programs=[32], chord_programs=[0, 1, 2, 4, 11, 26],
        lead_programs=[65, 66, 56, 57, 71, 73], humanise_ms=(3.0, 12.0), drift=0.012, walking_bass=True, mode="jazz",
        swung=True),
    Style(
        "twelve-eight", 4, 3, (60, 86),
        drums=[
            {"kick": "x.....x.....", "snare": "...x.....x..", "chh": "xxxxxxxxxxxx"},
            {"kick": "x.....x..x..", "snare": "...x.....x..", "ride": "xxxxxxxxxxxx"},
            {"kick": "x.....x.....", "snare": "...x.....x..", "chh": "x.xx.xx.xx.x"},
        ],
        bass=["x-.x-.x-.x-.", "x--x--x--x--", "x-xx-xx-xx-x"],
        chords=["xxxxxxxxxxxx", "x--x--x--x--", "x-----x-----"],
        kits=[KIT_STANDARD, KIT_ROOM, KIT_BRUSH], bass_programs=[32, 33, 34], chord_programs=[0, 1, 4, 16, 19, 48],
        lead_programs=[65, 52, 56, 73, 40, 22], humanise_ms=(3.0, 10.0), drift=0.01, mode="blues", swung=True),
    Style(
        "triplet", 4, 3, (70, 125),
        drums=[
            {"kick": "x.....x..x..", "snare": "...x.....x..", "chh": "xxxxxxxxxxxx"},
            {"kick": "x.....x.....", "snare": "...x.....x..", "chh": "x.xx.xx.xx.x", "ohh": "...........x"},
            {"kick": "x..x..x.....", "snare": "......x.....", "chh": "xxxxxxxxxxxx"},
        ],
        bass=["x-.x-.x-.x-.", "x-----x--x--", "x--x--x--x--"],
        chords=["x-----x-----", "x--x--x--x--", "x.xx.xx.xx.x"],
        kits=[KIT_STANDARD, KIT_808, KIT_ROOM], bass_programs=[33, 38, 34], chord_programs=[0, 4, 48, 88, 89, 25],
        lead_programs=[80, 73, 65, 11], humanise_ms=(1.0, 6.0), drift=0.006, mode="any", swung=True),
    Style(
        "waltz", 3, 2, (80, 200),
        drums=[
            {"kick": "x.....", "snare": "..x.x.", "chh": "x.x.x."},
            {"kick": "x.....", "phh": "..x.x.", "ride": "x.x.x."},
            {"kick": "x.....", "snare": "..x.x.", "chh": "xxxxxx"},
        ],
        bass=["x-....", "x-..x-", "x-----"],
        chords=["..x.x.", "..x-x-", "x-x-x-"],
        kits=[KIT_STANDARD, KIT_BRUSH, KIT_ROOM], bass_programs=[32, 33, 58, 43], chord_programs=[0, 21, 23, 48, 46, 24],
        lead_programs=[40, 73, 21, 71, 68], humanise_ms=(2.0, 10.0), drift=0.01, mode="any"),
    Style(
        "jazz-waltz", 3, 3, (100, 200),
        drums=[
            {"ride": "x..x.xx..", "phh": "...x.....", "kick": "x........"},
            {"ride": "x..x.xx.x", "phh": "......x..", "snare": ".....g..g"},
        ],
        bass=["x--x--x--", "x-----x--"],
        chords=["...x-....", "x-....x-.", ".....x-.."],
        kits=[KIT_JAZZ, KIT_BRUSH], bass_programs=[32], chord_programs=[0, 4, 11, 26],
        lead_programs=[65, 66, 56, 73, 71], humanise_ms=(3.0, 10.0), drift=0.01, walking_bass=True, mode="jazz",
        swung=True),
    Style(
        "hardcore", 4, 4, (150, 190),
        drums=[
            {"kick": "x...x...x...x...", "snare": "....x.......x...", "chh": "x.x.x.x.x.x.x.x."},
            {"kick": "x...x...x...x...", "clap": "....x.......x...", "ohh": "..x...x...x...x."},
            {"kick": "x...x...x...x...", "clap": "....x.......x...", "chh": "xxxxxxxxxxxxxxxx", "ohh": "..x...x...x...x."},
            {"kick": "x...x...x...x...", "ohh": "..x...x...x...x.", "ride": "x.x.x.x.x.x.x.x."},
        ],
        bass=["..x...x...x...x.", "..x-..x-..x-..x-", "x.x.x.x.x.x.x.x.", "x---x---x---x---"],
        chords=["x--x--x-x--x--x-", "..x...x...x...x.", "x---------------", "x.x.x.x.x.x.x.x."],
        kits=[KIT_ELECTRONIC, KIT_808, KIT_POWER, KIT_STANDARD], bass_programs=[38, 39, 87, 81],
        chord_programs=[0, 1, 81, 90, 4, 80], lead_programs=[80, 81, 82, 84, 11], mode="any"),
]

STYLE_NAMES = [style.name for style in STYLES]


def style(name):
    return STYLES[STYLE_NAMES.index(name)]
