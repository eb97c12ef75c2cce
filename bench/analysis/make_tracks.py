#!/usr/bin/python3
"""Drum tracks at known tempos for the analysis benchmark: kick on every beat,
closed hats on the eighths (swung when asked), an open hat and a louder kick on
each bar's first beat, a snare on two and four, and a little noise.

usage: make_tracks.py OUT_DIR SECONDS BPM[:swing] ...
Writes OUT_DIR/<bpm>[-swing].wav, 44.1 kHz mono 16-bit."""
import sys
import wave
from pathlib import Path

import numpy as np

RATE = 44100
rng = np.random.default_rng(7)


def kick(level):
    t = np.arange(int(0.15 * RATE)) / RATE
    phase = 2 * np.pi * np.cumsum(50 + 60 * np.exp(-t / 0.03)) / RATE
    return level * np.sin(phase) * np.exp(-t / 0.05)


def noise_hit(seconds, decay, level, highpass):
    n = int(seconds * RATE)
    x = rng.standard_normal(n)
    if highpass:
        x = np.diff(np.concatenate([[0.0], x]))
    return level * x * np.exp(-np.arange(n) / RATE / decay)


def add(track, at_s, sound):
    start = int(round(at_s * RATE))
    if start >= len(track):
        return
    end = min(len(track), start + len(sound))
    track[start:end] += sound[: end - start]


def drum_track(seconds, bpm, swing):
    track = 0.01 * rng.standard_normal(int(seconds * RATE))
    beat = 60.0 / bpm
    accent, plain = kick(0.9), kick(0.65)
    snare = noise_hit(0.12, 0.04, 0.25, False)
    closed, opened = noise_hit(0.05, 0.01, 0.12, True), noise_hit(0.3, 0.1, 0.12, True)
    k = 0
    while k * beat < seconds:
        at = k * beat
        add(track, at, accent if k % 4 == 0 else plain)
        if k % 4 in (1, 3):
            add(track, at, snare)
        add(track, at, opened if k % 4 == 0 else closed)
        # The off-beat hat, late by a third of the eighth when swung.
        add(track, at + beat * (0.5 + (1 / 6 if swing else 0.0)), closed)
        k += 1
    return np.clip(track, -1.0, 1.0)


def main():
    out = Path(sys.argv[1])
    seconds = float(sys.argv[2])
    out.mkdir(parents=True, exist_ok=True)
    for entry in sys.argv[3:]:
        bpm_text, _, style = entry.partition(":")
        samples = drum_track(seconds, float(bpm_text), style == "swing")
        name = bpm_text + ("-swing" if style == "swing" else "") + ".wav"
        with wave.open(str(out / name), "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(RATE)
            w.writeframes((samples * 32767).astype("<i2").tobytes())


if __name__ == "__main__":
    main()
