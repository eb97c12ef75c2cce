"""Club tracks made in NumPy, the way dance music is produced rather than
played: sampled kits (or the synth's drums), a synthesised bass, pads and
stabs, side-chain pumping and a mastering chain.

What they cover, because real dance music does it:
- four-on-the-floor kicks with the bass and an open hat on every off-beat,
  claps or snares on two and four, sixteenth hats with or without swing,
  a percussion layer, rolling sixteenth basses and long sub notes;
- hip-hop at 78-102 BPM with swung hats, drum and bass and hardcore at
  150-200 BPM;
- phrases of 8, 16 or 32 bars: long intros and breakdowns carried by hats,
  bass or pads alone (or kick alone), snare rolls and risers into the next
  section's bar one, a crash there;
- side-chain pumping of the bass and pads by the kick, bus compression and
  limiting.
Times come from the grid, so the annotations are exact; every drum is
placed ONSET_DELAY after its beat, as the sound fonts' drums sound.
"""

from dataclasses import dataclass

import numpy as np

import kits
import synth

RATE = synth.RATE
ONSET_DELAY = 0.005


@dataclass
class ClubStyle:
    name: str
    tempo: tuple
    kicks: list  # 16-step patterns
    snares: list
    swing: tuple = (0.5, 0.5)
    four_to_the_floor: bool = True


CLUB_STYLES = [
    ClubStyle("club-house", (115, 134), ["x...x...x...x..."], ["....x.......x...", "................"]),
    ClubStyle("club-techno", (124, 150), ["x...x...x...x...", "x...x...x...x..x"],
              ["....x.......x...", "................", "............x..."]),
    ClubStyle("club-hiphop", (76, 102), ["x......x..x.....", "x..x......x..x..", "x.....x...x....x", "x.x.......x....."],
              ["....x.......x...", "....x.......x..x"], swing=(0.5, 0.68), four_to_the_floor=False),
    ClubStyle("club-dnb", (160, 200), ["x.........x.....", "x.x.......x.....", "x.........x..x..", "x......x..x....."],
              ["....x.......x...", "....x..x....x..."], four_to_the_floor=False),
    ClubStyle("club-hardcore", (145, 200), ["x...x...x...x..."], ["....x.......x...", "................"]),
]
CLUB_NAMES = [s.name for s in CLUB_STYLES]

MINOR = [0, 2, 3, 5, 7, 8, 10]
PROGRESSIONS = [[0, 5, 2, 6], [0, 3, 4, 0], [0, 0, 5, 5], [0, 6, 5, 6], [0, 3, 0, 4], [0, 0, 0, 0]]


def club_style(name):
    return CLUB_STYLES[CLUB_NAMES.index(name)]


def _hz(midi_note):
    return 440.0 * 2 ** ((midi_note - 69) / 12)


class _Drums:
    """One sound per role, from a sampled kit or the synth."""

    def __init__(self, kit_names, rng):
        sampled = {}
        if kit_names and rng.random() < 0.75:
            main = kits.kit(kit_names[int(rng.integers(len(kit_names)))])
            extra = kits.kit(kit_names[int(rng.integers(len(kit_names)))])  # layering across kits
            sampled = {role: list(v) for role, v in main.items()}
            for role, v in extra.items():
                if role == "perc" or role not in sampled:
                    sampled.setdefault(role, []).extend(v)
        made = {"kick": synth.kick, "closed": synth.hat, "open": lambda r: synth.hat(r, True), "clap": synth.clap,
                "snare": synth.snare, "perc": lambda r: synth.hat(r, True) * 0.6, "ride": lambda r: synth.hat(r, True),
                "crash": lambda r: synth.hat(r, True)}
        self.sounds = {}
        for role, make in made.items():
            pool = sampled.get(role)
            if pool and rng.random() < 0.85:
                self.sounds[role] = pool[int(rng.integers(len(pool)))]
            else:
                self.sounds[role] = make(rng)
        if rng.random() < 0.35:  # a second kick layered on the first
            other = synth.kick(rng) * rng.uniform(0.3, 0.8)
            first = self.sounds["kick"]
            n = max(len(first), len(other))
            self.sounds["kick"] = np.pad(first, (0, n - len(first))) + np.pad(other, (0, n - len(other)))
        self.crash = self.sounds["crash"]


def _place(bus, sound, time, gain):
    start = int(round(time * RATE))
    if start >= len(bus) or start + len(sound) <= 0:
        return
    lo = max(0, -start)
    end = min(len(bus), start + len(sound))
    bus[start + lo:end] += gain * sound[lo:end - start]


def _plan(bars_total, rng):
    """Sections in phrases of 8, 16 or 32 bars: (kind, bars)."""
    plan = []
    intro = int(rng.choice([0, 8, 8, 16, 16, 32]))
    plan.append(("intro", intro))
    left = bars_total - intro
    while left > 0:
        main = int(min(left, rng.choice([16, 16, 32])))
        plan.append(("main", main))
        left -= main
        if left > 0 and rng.random() < 0.7:
            breakdown = int(min(left, rng.choice([8, 16])))
            plan.append(("breakdown", breakdown))
            left -= breakdown
    if rng.random() < 0.5 and bars_total > 24:
        plan.append(("outro", int(rng.choice([8, 16]))))
    return [(k, b) for k, b in plan if b > 0]


def _arrangement(kind, rng):
    """Which layers play in a section."""
    if kind == "main":
        return {"kick": True, "snare": rng.random() < 0.85, "closed": rng.random() < 0.85,
                "open": rng.random() < 0.6, "perc": rng.random() < 0.5, "bass": rng.random() < 0.95,
                "pad": rng.random() < 0.4, "stab": rng.random() < 0.35}
    # Intros, breakdowns and outros are carried by one or two layers.
    carrier = str(rng.choice(["hats", "bass", "pad", "kick", "hats+bass", "kick+hats", "pad+hats", "perc"]))
    return {"kick": "kick" in carrier, "snare": False, "closed": "hats" in carrier,
            "open": "hats" in carrier and rng.random() < 0.5, "perc": carrier == "perc" or rng.random() < 0.2,
            "bass": "bass" in carrier, "pad": "pad" in carrier or (kind == "breakdown" and rng.random() < 0.5),
            "stab": False}


def make(style_name, rng, seconds, kit_names):
    """(audio float64, beats, downbeats, bpm): one club track of about `seconds`."""
    style = club_style(style_name)
    bpm = float(rng.uniform(*style.tempo))
    if rng.random() < 0.5:
        bpm = float(round(bpm))  # produced music sits on whole tempi
    beat = 60.0 / bpm
    bar = 4 * beat
    sixteenth = beat / 4
    bars_total = max(16, int(round(seconds / bar)))
    sections = _plan(bars_total, rng)
    bars_total = sum(b for _, b in sections)
    length = bars_total * bar + 2.0
    n = int(length * RATE)
    drums, bass, music = np.zeros(n), np.zeros(n), np.zeros(n)
    sounds = _Drums(kit_names, rng)

    swing = rng.uniform(*style.swing) if rng.random() < (0.8 if style.swing[1] > 0.5 else 0.3) else 0.5
    if swing == 0.5 and rng.random() < 0.3:
        swing = rng.uniform(0.5, 0.6)
    humanise = rng.uniform(0.0, 3.0) / 1000

    def step_time(bar_index, step):
        pair, second = divmod(step, 2)
        return bar_index * bar + pair * 2 * sixteenth + (swing * 2 * sixteenth if second else 0.0)

    def hit(bus, role, time, gain, sound=None):
        _place(bus, sounds.sounds[role] if sound is None else sound,
               time + ONSET_DELAY + rng.normal(0, humanise), gain)

    level = {"kick": 1.0, "snare": 10 ** (rng.uniform(-8, 0) / 20), "clap": 10 ** (rng.uniform(-8, 0) / 20),
             "closed": 10 ** (rng.uniform(-20, -6) / 20), "open": 10 ** (rng.uniform(-18, -6) / 20),
             "perc": 10 ** (rng.uniform(-22, -10) / 20), "crash": 10 ** (rng.uniform(-16, -6) / 20)}
    kick_pattern = style.kicks[int(rng.integers(len(style.kicks)))]
    snare_pattern = style.snares[int(rng.integers(len(style.snares)))]
    snare_role = "clap" if rng.random() < 0.5 else "snare"
    closed_pattern = str(rng.choice(["x.x.x.x.x.x.x.x.", "xxxxxxxxxxxxxxxx", "..x...x...x...x.", "x.xxx.xxx.xxx.xx"]))
    open_pattern = "..x...x...x...x." if style.four_to_the_floor or rng.random() < 0.3 else "..............x."
    perc_pattern = "".join("x" if rng.random() < 0.35 else "." for _ in range(16))
    bass_kind = str(rng.choice(["offbeat", "offbeat", "rolling", "sub", "syncopated"]))
    if not style.four_to_the_floor:
        bass_kind = str(rng.choice(["sub", "syncopated", "sub"]))
    bass_pattern = {"offbeat": "..x...x...x...x.", "rolling": ".xxx.xxx.xxx.xxx", "sub": "x.......x.......",
                    "syncopated": "".join("x" if rng.random() < 0.3 else "." for _ in range(16))}[bass_kind]
    bass_shape = str(rng.choice(["saw", "square", "sine"]))
    bass_cutoff = rng.uniform(150, 900)
    root = int(rng.integers(28, 40))  # E1 to D#2
    progression = PROGRESSIONS[int(rng.integers(len(PROGRESSIONS)))]
    bars_per_chord = int(rng.choice([1, 2, 4]))
    stab_pattern = str(rng.choice(["..x...x...x...x.", "x..x..x...x..x..", "...x..x....x..x."]))

    section_starts = []
    first = 0
    for kind, count in sections:
        section_starts.append(first)
        first += count
    bar_kind = []
    for (kind, count), start in zip(sections, section_starts):
        parts = _arrangement(kind, rng)
        bar_kind += [(kind, parts, start, count)] * count

    for b in range(bars_total):
        kind, parts, start, count = bar_kind[b]
        degree = progression[(b // bars_per_chord) % len(progression)]
        note = root + MINOR[degree % 7]
        last_of_section = b == start + count - 1 and b + 1 < bars_total
        fill = last_of_section and rng.random() < 0.6
        if b in section_starts and b > 0 and rng.random() < 0.8:
            hit(drums, "crash", b * bar, level["crash"] * 1.5)
        for step in range(16):
            t = step_time(b, step)
            if fill and step >= 8:
                if rng.random() < 0.9:  # a snare roll rising into the next bar
                    hit(drums, snare_role, t, level[snare_role] * (0.4 + 0.6 * (step - 8) / 8))
                continue
            if parts["kick"] and kick_pattern[step] == "x":
                hit(drums, "kick", t, level["kick"] * (1.0 if step % 4 == 0 else 0.85))
            if parts["snare"] and snare_pattern[step] == "x":
                hit(drums, snare_role, t, level[snare_role])
            if parts["closed"] and closed_pattern[step] == "x":
                accent = 1.0 if step % 2 == 0 else rng.uniform(0.5, 0.9)
                hit(drums, "closed", t, level["closed"] * accent)
            if parts["open"] and open_pattern[step] == "x":
                hit(drums, "open", t, level["open"])
            if parts["perc"] and perc_pattern[step] == "x":
                hit(drums, "perc", t, level["perc"])
        if parts["bass"]:
            for step, c in enumerate(bass_pattern):
                if c != "x":
                    continue
                t = step_time(b, step)
                hold = sixteenth * (rng.uniform(0.6, 1.8) if bass_kind != "sub" else rng.uniform(4, 7))
                pitch = note + (12 if rng.random() < 0.15 else 0)
                tone = synth.bass_note(_hz(pitch), hold, bass_shape, bass_cutoff, rng)
                _place(bass, tone, t + ONSET_DELAY, 1.0)
        if parts["pad"]:
            chord = [_hz(note + 24 + i) for i in (0, 3, 7)]
            _place(music, synth.chord(chord, bar, rng.uniform(800, 3000), rng, attack=rng.uniform(0.01, 0.4)),
                   b * bar, 0.8)
        if parts["stab"]:
            chord = [_hz(note + 36 + i) for i in (0, 3, 7, 10)]
            stab = synth.chord(chord, sixteenth * 1.5, rng.uniform(1500, 5000), rng)
            for step, c in enumerate(stab_pattern):
                if c == "x":
                    _place(music, stab, step_time(b, step) + ONSET_DELAY, 1.0)
        if last_of_section and kind in ("breakdown", "intro") and rng.random() < 0.6:
            bars = int(min(rng.choice([1, 2, 4]), count))
            rise = synth.riser(bars * bar, rng)
            _place(music, rise, (b + 1 - bars) * bar, rng.uniform(0.2, 0.6))

    # Side-chain pumping: the bass and music duck under every kick.
    if rng.random() < 0.7:
        depth = 10 ** (-rng.uniform(3, 14) / 20)
        release = beat * rng.uniform(0.3, 0.9)
        t = np.arange(n) / RATE
        since = np.full(n, 10.0)
        for b in range(bars_total):
            if bar_kind[b][1]["kick"]:
                for step, c in enumerate(kick_pattern):
                    if c == "x":
                        start = int((step_time(b, step) + ONSET_DELAY) * RATE)
                        end = min(n, start + int(beat * RATE))
                        since[start:end] = np.minimum(since[start:end], t[start:end] - t[start])
        duck = 1 - (1 - depth) * np.exp(-since / (release / 3))
        bass *= duck
        music *= duck

    bass_level = 10 ** (rng.uniform(-14, 2) / 20) / (np.max(np.abs(bass)) + 1e-9)
    music_level = 10 ** (rng.uniform(-18, -4) / 20) / (np.max(np.abs(music)) + 1e-9)
    drum_peak = np.max(np.abs(drums)) + 1e-9
    mix = drums / drum_peak + bass * bass_level + music * music_level
    if rng.random() < 0.8:
        mix = synth.compress(mix / (np.max(np.abs(mix)) + 1e-9), rng, rng.uniform(-24, -8), rng.uniform(2, 6))
    if rng.random() < 0.7:
        mix = synth.limit(mix / (np.max(np.abs(mix)) + 1e-9) * 10 ** (rng.uniform(2, 9) / 20), 1.0)
    beats = np.arange(bars_total * 4) * beat
    return mix, beats, beats[::4].copy(), bpm
