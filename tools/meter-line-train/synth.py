"""Small NumPy instruments for the club tracks: a pitched kick, noise hats,
claps and snares, a filtered saw or square bass, detuned saw pads and stabs,
and a noise riser. Every sound starts at sample 0 and is returned as float64
at 22,050 Hz, peak about 1.
"""

import numpy as np
from scipy import signal

RATE = 22050


def _time(seconds):
    return np.arange(int(seconds * RATE)) / RATE


def _filter(audio, kind, cutoff, order=2):
    cutoff = np.clip(np.asarray(cutoff, dtype=float), 20.0, RATE * 0.45)
    sos = signal.butter(order, cutoff, kind, fs=RATE, output="sos")
    return signal.sosfilt(sos, audio)


def kick(rng):
    """A sine that falls from a high to a low pitch, with a click."""
    t = _time(rng.uniform(0.25, 0.6))
    high, low = rng.uniform(90, 220), rng.uniform(38, 62)
    fall = rng.uniform(0.015, 0.06)
    phase = 2 * np.pi * np.cumsum(low + (high - low) * np.exp(-t / fall)) / RATE
    body = np.sin(phase) * np.exp(-t / rng.uniform(0.12, 0.35))
    click = rng.standard_normal(len(t)) * np.exp(-t / 0.002) * rng.uniform(0.0, 0.5)
    out = body + _filter(click, "highpass", 1500)
    if rng.random() < 0.3:  # a driven kick
        out = np.tanh(out * rng.uniform(1.5, 4.0))
    return out / np.max(np.abs(out))


def hat(rng, open_hat=False):
    length = rng.uniform(0.18, 0.5) if open_hat else rng.uniform(0.03, 0.09)
    t = _time(length)
    noise = _filter(rng.standard_normal(len(t)), "highpass", rng.uniform(5000, 9000), 4)
    out = noise * np.exp(-t / (length / 3.0))
    return out / np.max(np.abs(out))


def clap(rng):
    t = _time(rng.uniform(0.15, 0.3))
    envelope = np.zeros(len(t))
    for delay in np.cumsum(rng.uniform(0.006, 0.012, 3)):
        envelope = np.maximum(envelope, np.where(t >= delay, np.exp(-(t - delay) / 0.008), 0.0))
    envelope = np.maximum(envelope, np.exp(-t / rng.uniform(0.04, 0.09)) * 0.6)
    out = _filter(rng.standard_normal(len(t)), "bandpass", [rng.uniform(700, 1200), rng.uniform(2500, 5000)]) * envelope
    return out / np.max(np.abs(out))


def snare(rng):
    t = _time(rng.uniform(0.15, 0.3))
    tone = np.sin(2 * np.pi * rng.uniform(160, 240) * t) * np.exp(-t / 0.04)
    noise = _filter(rng.standard_normal(len(t)), "highpass", rng.uniform(1500, 3000)) * np.exp(-t / rng.uniform(0.05, 0.12))
    out = tone * rng.uniform(0.3, 1.0) + noise
    return out / np.max(np.abs(out))


def oscillator(frequency, seconds, shape, rng):
    t = _time(seconds)
    phase = (frequency * t + rng.random()) % 1.0
    if shape == "saw":
        return 2.0 * phase - 1.0
    if shape == "square":
        return np.where(phase < 0.5, 1.0, -1.0)
    return np.sin(2 * np.pi * phase)


def bass_note(frequency, seconds, shape, cutoff, rng):
    """A note with a short attack and release, low-passed."""
    seconds = max(seconds, 0.03)
    tone = oscillator(frequency, seconds, shape, rng)
    if shape != "sine":
        tone = _filter(tone, "lowpass", cutoff)
    n = len(tone)
    envelope = np.ones(n)
    attack, release = min(n, int(0.003 * RATE)), min(n, int(0.01 * RATE))
    envelope[:attack] = np.linspace(0.0, 1.0, attack)
    envelope[n - release:] *= np.linspace(1.0, 0.0, release)
    return tone * envelope


def chord(frequencies, seconds, cutoff, rng, attack=0.01):
    """Detuned saws on each note, low-passed: a pad when long, a stab when short."""
    seconds = max(seconds, 0.05)
    out = np.zeros(int(seconds * RATE))
    for frequency in frequencies:
        for detune in (-0.006, 0.0, 0.006):
            out += oscillator(frequency * (1 + detune), seconds, "saw", rng)
    out = _filter(out, "lowpass", cutoff)
    n = len(out)
    envelope = np.ones(n)
    rise, release = min(n, int(attack * RATE)), min(n, int(0.03 * RATE))
    envelope[:rise] = np.linspace(0.0, 1.0, rise)
    envelope[n - release:] *= np.linspace(1.0, 0.0, release)
    return out * envelope / (3 * len(frequencies))


def riser(seconds, rng):
    """Noise swept up in pitch and level, to end on the next bar's one."""
    t = _time(seconds)
    noise = rng.standard_normal(len(t))
    out = np.zeros(len(t))
    pieces = 16
    edges = np.linspace(0, len(t), pieces + 1).astype(int)
    for i in range(pieces):  # a stepped sweep of a band-pass filter
        centre = 300.0 * (8000.0 / 300.0) ** (i / (pieces - 1))
        band = _filter(noise[edges[i]:edges[i + 1]], "bandpass", [centre * 0.7, min(centre * 1.5, 10000.0)])
        out[edges[i]:edges[i + 1]] = band
    return out * (t / seconds) ** 2 / (np.max(np.abs(out)) + 1e-9)


def compress(audio, rng, threshold_db, ratio):
    """A bus compressor: an RMS level over about 10 ms, gain reduced above the
    threshold, with a quick attack and a slower release."""
    level = np.sqrt(_filter(audio ** 2, "lowpass", 30.0, 1) .clip(1e-12))
    level_db = 20 * np.log10(level + 1e-9)
    reduction = np.maximum(0.0, level_db - threshold_db) * (1 - 1 / ratio)
    return audio * 10 ** (-reduction / 20)


def limit(audio, ceiling):
    """A brick-wall limiter: the gain follows the peaks down at once and comes
    back over about 50 ms."""
    need = np.minimum(1.0, ceiling / (np.abs(audio) + 1e-9))
    # The smallest gain over the next 2 ms, so the gain falls before a peak.
    window = int(0.002 * RATE)
    padded = np.concatenate([need, np.ones(window)])
    ahead = np.min(np.lib.stride_tricks.sliding_window_view(padded, window + 1), axis=1)[:len(audio)]
    smooth = signal.lfilter([1 - 0.9991], [1, -0.9991], 1 - ahead)  # the reduction released over ~50 ms
    gain = np.minimum(ahead, 1 - smooth)
    return np.clip(audio * gain, -ceiling, ceiling)
