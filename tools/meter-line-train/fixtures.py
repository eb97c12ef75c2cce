"""Hand-made evaluation tracks for the patterns that fool a beat tracker
most on dance music, synthesised plainly in NumPy (no kit, no sound font):

- the off-beat house pattern: a kick on every beat; on every off-beat a
  55 Hz low-passed saw bass 10 dB under the kick and a short high-passed
  noise hat 15 dB under it; at 120, 124, 126, 128 and 132 BPM, and at 128
  with bass and hats alone for the first 32 bars;
- hip-hop at 87 BPM with swung sixteenth hats;
- four to the floor at 140 BPM and drum and bass at 200 BPM.
"""

import json

import numpy as np
from scipy import signal

RATE = 22050
SECONDS = 80.0


def _kick():
    t = np.arange(int(0.35 * RATE)) / RATE
    phase = 2 * np.pi * np.cumsum(50 + 100 * np.exp(-t / 0.03)) / RATE
    return np.sin(phase) * np.exp(-t / 0.2)


def _hat(rng, seconds=0.05):
    t = np.arange(int(seconds * RATE)) / RATE
    noise = signal.sosfilt(signal.butter(4, 7000, "highpass", fs=RATE, output="sos"), rng.standard_normal(len(t)))
    return noise * np.exp(-t / (seconds / 4)) / 3.0


def _snare(rng):
    t = np.arange(int(0.2 * RATE)) / RATE
    noise = signal.sosfilt(signal.butter(2, 1800, "highpass", fs=RATE, output="sos"), rng.standard_normal(len(t)))
    return (noise / 3.0 + 0.5 * np.sin(2 * np.pi * 190 * t)) * np.exp(-t / 0.06)


def _bass(seconds):
    t = np.arange(int(seconds * RATE)) / RATE
    saw = 2.0 * ((55.0 * t) % 1.0) - 1.0
    tone = signal.sosfilt(signal.butter(2, 200, "lowpass", fs=RATE, output="sos"), saw)
    envelope = np.minimum(1.0, np.minimum(t / 0.003, (seconds - t) / 0.01))
    return tone * envelope


def _add(out, sound, time, gain):
    start = int(round(time * RATE))
    end = min(len(out), start + len(sound))
    if 0 <= start < len(out):
        out[start:end] += gain * sound[:end - start]


def _db(value):
    return 10 ** (value / 20)


def _track(bpm, bars, kick_steps, snare_steps, hat_steps, bass_steps, swing=0.5, kick_from_bar=0):
    rng = np.random.default_rng(int(bpm * 100))
    beat = 60.0 / bpm
    sixteenth = beat / 4
    out = np.zeros(int((bars * 4 * beat + 1.0) * RATE))
    kick, snare, bass = _kick(), _snare(rng), _bass(sixteenth * 1.6)
    kick_peak = np.max(np.abs(kick))
    for bar in range(bars):
        for step in range(16):
            pair, second = divmod(step, 2)
            time = bar * 4 * beat + pair * 2 * sixteenth + (swing * 2 * sixteenth if second else 0.0)
            if step in kick_steps and bar >= kick_from_bar:
                _add(out, kick, time, 1.0)
            if step in snare_steps:
                _add(out, snare, time, _db(-6) * kick_peak / np.max(np.abs(snare)))
            if step in hat_steps:
                hat = _hat(rng)
                _add(out, hat, time, _db(-15) * kick_peak / np.max(np.abs(hat)))
            if step in bass_steps:
                _add(out, bass, time, _db(-10) * kick_peak / np.max(np.abs(bass)))
    out *= 0.7 / np.max(np.abs(out))
    beats = np.arange(bars * 4) * beat
    return out, beats


def tracks():
    """(name, style, bpm, audio, beats) of every fixture."""
    four = (0, 4, 8, 12)
    off = (2, 6, 10, 14)
    made = []
    for bpm in (120, 124, 126, 128, 132):
        bars = int(SECONDS / (240.0 / bpm))
        made.append((f"offbeat-house-{bpm}", "off-beat house", bpm, *_track(bpm, bars, four, (), off, off)))
    audio, beats = _track(128, 48, four, (), off, off, kick_from_bar=32)
    made.append(("offbeat-house-128-late-kick", "off-beat house", 128, audio, beats))
    made.append(("hiphop-87-swung", "tempo checks", 87,
                 *_track(87, 28, (0, 7, 10), (4, 12), tuple(range(16)), (0, 10), swing=0.62)))
    made.append(("four-140", "tempo checks", 140, *_track(140, 46, four, (4, 12), off + (0, 8), off)))
    made.append(("dnb-200", "tempo checks", 200, *_track(200, 66, (0, 10), (4, 12), tuple(range(0, 16, 2)), (0,))))
    return made


def write(folder):
    """Writes each fixture's WAV (16-bit, 22,050 Hz) and annotations, once."""
    import render
    folder.mkdir(parents=True, exist_ok=True)
    for name, style, bpm, audio, beats in tracks():
        if (folder / (name + ".json")).exists():
            continue
        render.write_wav(str(folder / (name + ".wav")), audio)
        with open(folder / (name + ".json"), "w") as f:
            json.dump({"name": name, "style": style, "sound_font": "numpy", "bpm": float(bpm), "beats_per_bar": 4,
                       "swung": name.endswith("swung"), "duration": len(audio) / RATE, "beats": beats.tolist(),
                       "downbeats": beats[::4].tolist()}, f)
