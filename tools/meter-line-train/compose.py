"""Writes one song as MIDI (drums, bass, chords, pad, a lead) with the exact
times of its beats and downbeats, from a style and a random generator.

A song has sections (an intro and breakdowns that may have no drums, two
main parts, an outro), a chord per bar (sometimes two, or one per two bars),
fills before a new section, small timing and velocity humanisation and, for
played styles, a slow tempo wander. The annotations come from the tempo map
the MIDI file carries, so they are exact whatever the notes do.
"""

from dataclasses import dataclass

import numpy as np

from midi_file import TICKS, MidiFile
from styles import DRUM_KEYS

BASS, CHORDS, LEAD, PAD, DRUMS = 0, 1, 2, 3, 9
VELOCITY = {"X": 118, "x": 100, "o": 74, "g": 42}

SCALES = {
    "major": [0, 2, 4, 5, 7, 9, 11],
    "minor": [0, 2, 3, 5, 7, 8, 10],
    "dorian": [0, 2, 3, 5, 7, 9, 10],
    "mixolydian": [0, 2, 4, 5, 7, 9, 10],
}
PROGRESSIONS = {
    "major": [[0, 4, 5, 3], [0, 3, 4, 3], [0, 5, 3, 4], [0, 3, 0, 4], [5, 3, 0, 4]],
    "minor": [[0, 5, 2, 6], [0, 3, 4, 0], [0, 6, 5, 6], [0, 3, 0, 4], [0, 5, 6, 4]],
    "jazz": [[1, 4, 0, 0], [0, 5, 1, 4], [1, 4, 0, 5], [2, 5, 1, 4]],
    # Twelve-bar blues on dominant sevenths (degrees of the mixolydian scale).
    "blues": [[0, 0, 0, 0, 3, 3, 0, 0, 4, 3, 0, 4], [0, 3, 0, 0, 3, 3, 0, 0, 4, 3, 0, 4], [0, 3, 0, 4]],
}


@dataclass
class Song:
    style: str
    beats_per_bar: int
    bpm: float  # the nominal tempo: beats per minute before any wander
    beats: np.ndarray  # seconds from the start of the MIDI file
    downbeats: np.ndarray
    length: float  # seconds, with the last notes' release
    midi: MidiFile
    swung: bool


class _Timeline:
    """Beat positions to ticks and seconds through the song's tempo map."""

    def __init__(self, seconds_per_beat):
        self.seconds_per_beat = np.asarray(seconds_per_beat)
        self.starts = np.concatenate([[0.0], np.cumsum(self.seconds_per_beat)])

    def seconds(self, position):
        beat = int(np.clip(np.floor(position), 0, len(self.seconds_per_beat) - 1))
        return self.starts[beat] + (position - beat) * self.seconds_per_beat[beat]

    def tick(self, position, offset_ms=0.0):
        """The tick of a beat position moved by a few milliseconds."""
        beat = int(np.clip(np.floor(position), 0, len(self.seconds_per_beat) - 1))
        ticks_per_ms = TICKS / (1000.0 * self.seconds_per_beat[beat])
        return int(round(position * TICKS + offset_ms * ticks_per_ms))


def _plan_sections(bars, rng):
    """(kind, bars) in order: kinds intro, main, breakdown, outro."""
    intro = int(rng.choice([0, 2, 4, 4, 8])) if bars >= 16 else 0
    outro = int(rng.choice([0, 0, 2, 4])) if bars >= 16 else 0
    breakdown = int(rng.choice([0, 2, 4, 4, 8])) if bars >= 20 else 0
    intro = min(intro, bars // 4)
    breakdown = min(breakdown, bars // 5)
    main = bars - intro - outro - breakdown
    first = main // 2 if breakdown else main
    plan = [("intro", intro), ("main", first), ("breakdown", breakdown), ("main", main - first), ("outro", outro)]
    return [(kind, count) for kind, count in plan if count > 0]


def _step_position(step, steps_per_beat, swing):
    """Beat position of a step inside the bar, the second of each pair swung."""
    beat, sub = divmod(step, steps_per_beat)
    if steps_per_beat == 4:
        pair, second = divmod(sub, 2)
        return beat + pair * 0.5 + (swing * 0.5 if second else 0.0)
    if steps_per_beat == 2:
        return beat + (swing if sub else 0.0)
    return beat + sub / steps_per_beat


def _hits(rhythm):
    """(first step, steps held) of each note in a bass or chord rhythm."""
    notes = []
    for i, c in enumerate(rhythm):
        if c == "x":
            length = 1
            while i + length < len(rhythm) and rhythm[i + length] == "-":
                length += 1
            notes.append((i, length))
    return notes


def _chord(scale, degree, sevenths):
    tones = [scale[(degree + 2 * i) % 7] + 12 * ((degree + 2 * i) // 7) for i in range(4 if sevenths else 3)]
    return tones


def _voice(tones, root, low=55, high=76):
    out = []
    for tone in tones:
        pitch = root + tone
        while pitch < low:
            pitch += 12
        while pitch > high:
            pitch -= 12
        out.append(pitch)
    return sorted(set(out))


def compose(style, rng, seconds):
    """A song of about `seconds` in `style`."""
    bpb, spb = style.beats_per_bar, style.steps_per_beat
    bpm = float(rng.uniform(*style.tempo))
    bar_seconds = bpb * 60.0 / bpm
    bars = max(8, int(round(seconds / bar_seconds)))
    total_beats = bars * bpb

    # Tempo map: a slow wander for played styles.
    beats_axis = np.arange(total_beats + 4)
    wander = np.zeros(len(beats_axis))
    if style.drift > 0 and rng.random() < 0.7:
        depth = rng.uniform(0.0, style.drift)
        period = rng.uniform(24, 96)
        wander = depth * np.sin(2 * np.pi * beats_axis / period + rng.uniform(0, 2 * np.pi))
    timeline = _Timeline(60.0 / (bpm * (1.0 + wander)))

    midi = MidiFile()
    for beat, seconds_per_beat in enumerate(timeline.seconds_per_beat):
        midi.tempo(beat, seconds_per_beat)

    humanise = rng.uniform(*style.humanise_ms)
    swing = rng.uniform(*style.swing)
    played = style.humanise_ms[1] > 4.0
    lean = {ch: (rng.uniform(-4, 8) if played else 0.0) for ch in (BASS, CHORDS, LEAD, PAD)}
    snare_lean = rng.uniform(-2, 8) if played else 0.0

    def jitter():
        return rng.normal(0.0, humanise) if humanise > 0 else 0.0

    def velocity(base):
        return base + rng.normal(0, 4 if not played else 8)

    # Instruments and mix.
    kit = int(rng.choice(style.kits))
    programs = {
        BASS: int(rng.choice(style.bass_programs)),
        CHORDS: int(rng.choice(style.chord_programs)),
        LEAD: int(rng.choice(style.lead_programs)),
        PAD: int(rng.choice(style.pad_programs)),
        DRUMS: kit,
    }
    for channel, program in programs.items():
        midi.program(channel, program)
        level = rng.integers(95, 127) if channel in (DRUMS, BASS) else rng.integers(60, 110)
        midi.control(channel, 7, int(level))
        midi.control(channel, 10, int(rng.integers(34, 94)) if channel != BASS else 64)
        midi.control(channel, 91, int(rng.integers(0, 70)))
        midi.control(channel, 93, int(rng.integers(0, 40)))

    # Harmony.
    mode = style.mode
    if mode == "any":
        mode = "major" if rng.random() < 0.5 else "minor"
    scale = SCALES["mixolydian" if mode == "blues" else "major" if mode == "jazz" else mode]
    progression = PROGRESSIONS[mode][int(rng.integers(len(PROGRESSIONS[mode])))]
    root = int(rng.integers(0, 12))
    sevenths = mode in ("jazz", "blues") or rng.random() < 0.3
    bars_per_chord = 2 if style.name in ("house", "techno", "trap", "halftime") and rng.random() < 0.5 else 1
    split_bars = mode == "jazz" and rng.random() < 0.4

    def chord_at(bar, half=0):
        index = bar // bars_per_chord
        if split_bars:
            index = 2 * bar + half
        return progression[index % len(progression)]

    sections = _plan_sections(bars, rng)
    bar_kinds = [kind for kind, count in sections for _ in range(count)]
    section_start = set()
    bar = 0
    for _, count in sections:
        section_start.add(bar)
        bar += count

    # Per section: which parts play and which patterns.
    part_plan = []
    for kind, count in sections:
        drums = "full"
        if kind in ("intro", "outro"):
            drums = rng.choice(["none", "sparse", "full"], p=[0.4, 0.3, 0.3])
        elif kind == "breakdown":
            drums = rng.choice(["none", "sparse"], p=[0.7, 0.3])
        part_plan.append({
            "drums": str(drums),
            "pattern": style.drums[int(rng.integers(len(style.drums)))],
            "bass": (kind == "main" or rng.random() < 0.4),
            "bass_rhythm": style.bass[int(rng.integers(len(style.bass)))],
            "chords": kind == "main" and rng.random() < 0.85 or kind != "main" and rng.random() < 0.6,
            "chord_rhythm": style.chords[int(rng.integers(len(style.chords)))],
            "pad": kind != "main" and rng.random() < 0.7 or rng.random() < 0.25,
            "lead": rng.random() < (0.7 if kind == "main" else 0.35),
            "sparse": rng.choice(["kick", "hats", "kick+hats"]),
        })
    bar_parts = [part_plan[i] for i, (_, count) in enumerate(sections) for _ in range(count)]
    if all(p["drums"] == "none" for p in bar_parts):
        bar_parts[0]["drums"] = "full"

    lead_phrase = _lead_phrase(style, rng, scale, root, swing)
    # How a drummer marks the one, if at all: an open hat, a harder kick, a crash every few bars.
    accent = str(rng.choice(["none", "open hat", "kick", "crash"], p=[0.4, 0.2, 0.2, 0.2]))
    crash_every = int(rng.choice([2, 4, 8]))

    for bar in range(bars):
        parts = bar_parts[bar]
        start = bar * bpb
        next_has_drums = bar + 1 < bars and bar_parts[bar + 1]["drums"] != "none"
        fill = (bar + 1) in section_start and next_has_drums and parts["drums"] == "full" and rng.random() < 0.75
        fill_from = bpb - (2 if rng.random() < 0.4 else 1)

        # Drums.
        if parts["drums"] != "none":
            pattern = dict(parts["pattern"])
            if parts["drums"] == "sparse":
                keep = {"kick": ("kick", "kick2"), "hats": ("chh", "ohh", "phh", "ride"),
                        "kick+hats": ("kick", "kick2", "chh", "ohh", "phh", "ride")}[parts["sparse"]]
                pattern = {k: v for k, v in pattern.items() if k in keep} or {k: v for k, v in pattern.items()
                                                                             if k in ("ride", "chh", "kick")}
            if parts["drums"] == "full" and (bar in section_start and bar > 0 and rng.random() < 0.8
                                             or accent == "crash" and bar % crash_every == 0):
                midi.note(DRUMS, timeline.tick(start, jitter()), timeline.tick(start + 1), DRUM_KEYS["crash"],
                          velocity(105))
            if accent == "open hat" and parts["drums"] == "full":
                pattern["ohh"] = "x" + pattern.get("ohh", "." * bpb * spb)[1:]
            for drum, line in pattern.items():
                for step, c in enumerate(line):
                    if c == "." or (fill and step >= fill_from * spb and drum not in ("chh", "ride", "phh")):
                        continue
                    if rng.random() < 0.03 and c in "og":  # small variations between bars
                        continue
                    position = start + _step_position(step, spb, swing)
                    lean_ms = snare_lean if drum in ("snare", "clap", "rim") else 0.0
                    level = VELOCITY[c]
                    if accent == "kick" and drum == "kick":
                        level += 12 if step == 0 else -14
                    midi.note(DRUMS, timeline.tick(position, jitter() + lean_ms),
                              timeline.tick(position + 0.25), DRUM_KEYS[drum], velocity(level))
            if rng.random() < 0.08 and "snare" in pattern:  # a ghost note here and there
                step = int(rng.integers(bpb * spb))
                position = start + _step_position(step, spb, swing)
                midi.note(DRUMS, timeline.tick(position, jitter()), timeline.tick(position + 0.2), DRUM_KEYS["snare"],
                          velocity(40))
            if fill:
                toms = [DRUM_KEYS[t] for t in ("snare", "tom_hi", "tom_mid", "tom_lo")]
                steps = range(fill_from * spb, bpb * spb)
                for i, step in enumerate(steps):
                    position = start + _step_position(step, spb, swing)
                    key = toms[min(len(toms) - 1, i * len(toms) // len(steps))] if rng.random() < 0.7 else toms[0]
                    midi.note(DRUMS, timeline.tick(position, jitter()), timeline.tick(position + 0.2), key,
                              velocity(80 + 30 * i / len(steps)))

        # Harmony parts.
        degree = chord_at(bar)
        tones = _chord(scale, degree, sevenths)
        chord_root = root + scale[degree % 7]
        if parts["pad"]:
            for pitch in _voice(tones, root, 52, 74):
                midi.note(PAD, timeline.tick(start, jitter()), timeline.tick(start + bpb - 0.05), pitch, velocity(70))
        if parts["chords"]:
            for step, length in _hits(parts["chord_rhythm"]):
                half = int(step >= len(parts["chord_rhythm"]) // 2)
                ctones = _chord(scale, chord_at(bar, half), sevenths)
                position = start + _step_position(step, spb, swing)
                end = start + _step_position(step + length, spb, swing) if step + length < bpb * spb else start + bpb
                onset = timeline.tick(position, jitter() + lean[CHORDS])
                for pitch in _voice(ctones, root):
                    midi.note(CHORDS, onset, timeline.tick(end - 0.05), pitch, velocity(85))
        if parts["bass"]:
            bass_root = 36 + (chord_root % 12)
            if style.walking_bass:
                _walk(midi, timeline, rng, start, bpb, bass_root, tones, root, jitter, velocity,
                      36 + (root + scale[chord_at(bar + 1) % 7]) % 12)
            else:
                for step, length in _hits(parts["bass_rhythm"]):
                    position = start + _step_position(step, spb, swing)
                    end = start + _step_position(step + length, spb, swing) if step + length < bpb * spb \
                        else start + bpb
                    choice = rng.random()
                    pitch = bass_root + (12 if choice > 0.85 else 7 if choice > 0.75 else 0)
                    midi.note(BASS, timeline.tick(position, jitter() + lean[BASS]), timeline.tick(end - 0.03), pitch,
                              velocity(95))
        if parts["lead"]:
            for position, length, pitch, level in lead_phrase[bar % 2]:
                if rng.random() < 0.1:
                    continue
                midi.note(LEAD, timeline.tick(start + position, jitter() + lean[LEAD]),
                          timeline.tick(start + position + length), pitch, velocity(level))

    beats = timeline.starts[:total_beats]
    return Song(style.name, bpb, bpm, beats, beats[::bpb].copy(), timeline.starts[total_beats] + 1.5, midi,
                style.swung)


def _walk(midi, timeline, rng, start, bpb, bass_root, tones, key_root, jitter, velocity, next_root):
    """A walking bass line: the root on one, chord tones between, a half step
    into the next bar's root on the last beat."""
    for beat in range(bpb):
        if beat == 0:
            pitch = bass_root
        elif beat == bpb - 1:
            pitch = next_root + (1 if rng.random() < 0.5 else -1)
        else:
            pitch = bass_root + (tones[int(rng.integers(len(tones)))] - tones[0]) % 12
        midi.note(BASS, timeline.tick(start + beat, jitter()), timeline.tick(start + beat + 0.9), pitch, velocity(92))


def _lead_phrase(style, rng, scale, root, swing):
    """Two bars of melody: (position in the bar, length, pitch, velocity)."""
    bpb, spb = style.beats_per_bar, style.steps_per_beat
    steps = bpb * spb
    density = rng.uniform(0.4, 1.1)
    degrees = [0, 1, 2, 4, 5] if style.mode == "blues" else list(range(7))
    degree = int(rng.integers(len(degrees)))
    phrases = []
    for _ in range(2):
        onsets = []
        for step in range(steps):
            weight = 0.55 if step % spb == 0 else 0.3 if (spb == 4 and step % 2 == 0) else 0.18
            if rng.random() < weight * density:
                onsets.append(step)
        notes = []
        for i, step in enumerate(onsets):
            next_step = onsets[i + 1] if i + 1 < len(onsets) else steps
            position = _step_position(step, spb, swing)
            length = max(0.1, min(2.0, _step_position(next_step, spb, swing) - position if next_step < steps
                                  else bpb - position) - 0.05)
            degree = int(np.clip(degree + rng.integers(-2, 3), 0, 2 * len(degrees) - 1))
            octave, index = divmod(degree, len(degrees))
            pitch = 60 + root % 12 + scale[degrees[index]] + 12 * octave
            notes.append((position, length, pitch, 95 if step % spb == 0 else 80))
        phrases.append(notes)
    return phrases
