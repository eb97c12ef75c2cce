"""The generated data sets: songs composed, rendered and turned into mel
frames by worker processes, each song from its own seed.

A track is stored as NPZ (mel frames as float16, beat and downbeat times in
seconds, style, tempo, meter); evaluation tracks also keep their audio as a
WAV file, which the analysis child reads.
"""

import json
import os
from concurrent.futures import ProcessPoolExecutor
from dataclasses import asdict, dataclass

import numpy as np

import compose
import mel_front_end
import render
from styles import STYLE_NAMES, style


@dataclass
class TrackSpec:
    name: str
    style: str
    seed: int
    sound_font: str
    augment: bool
    keep_audio: bool


def training_specs(per_style, seed):
    """per_style songs of each style, times the style's share; a style's extra
    songs come after every style's first ones, so adding them keeps the others."""
    counts = [per_style * style(name).training_share for name in STYLE_NAMES]
    return [TrackSpec(f"train-{name}-{i:03d}", name, seed * 1_000_003 + s * 1000 + i, "fluid", True, False)
            for i in range(max(counts)) for s, name in enumerate(STYLE_NAMES) if i < counts[s]]


def evaluation_specs(per_style, other_font_per_style, seed):
    # Seeds far from the training ones: never the same song.
    base = (seed + 7919) * 1_000_003
    specs = [TrackSpec(f"eval-{name}-fluid-{i:02d}", name, base + s * 1000 + i, "fluid", True, True)
             for i in range(per_style) for s, name in enumerate(STYLE_NAMES)]
    specs += [TrackSpec(f"eval-{name}-timgm-{i:02d}", name, base + s * 1000 + 500 + i, "timgm", True, True)
              for i in range(other_font_per_style) for s, name in enumerate(STYLE_NAMES)]
    return specs


def _make(spec, folder):
    out = os.path.join(folder, spec.name + ".npz")
    if os.path.exists(out):
        return out
    rng = np.random.default_rng(spec.seed)
    song = compose.compose(style(spec.style), rng, rng.uniform(35.0, 65.0))
    audio, lead_in = render.render(song, spec.sound_font, rng, folder, spec.name, augment=spec.augment)
    mel = mel_front_end.reference_mel(audio)
    duration = len(audio) / render.RATE
    beats = song.beats + lead_in
    downbeats = song.downbeats + lead_in
    beats, downbeats = beats[beats < duration], downbeats[downbeats < duration]
    if spec.keep_audio:
        render.write_wav(os.path.join(folder, spec.name + ".wav"), audio)
        with open(os.path.join(folder, spec.name + ".json"), "w") as f:
            json.dump({**asdict(spec), "bpm": song.bpm, "beats_per_bar": song.beats_per_bar, "swung": song.swung,
                       "duration": duration, "beats": beats.tolist(), "downbeats": downbeats.tolist()}, f)
    partial = out + ".part.npz"
    np.savez(partial, mel=mel.astype(np.float16), beats=beats, downbeats=downbeats, bpm=song.bpm,
             beats_per_bar=song.beats_per_bar, style=spec.style, swung=song.swung)
    os.replace(partial, out)
    return out


def build(specs, folder, workers):
    """Makes every track not made yet; returns the NPZ paths in spec order."""
    os.makedirs(folder, exist_ok=True)
    with ProcessPoolExecutor(max_workers=workers) as pool:
        return list(pool.map(_make, specs, [folder] * len(specs), chunksize=1))


def load(paths):
    tracks = []
    for path in paths:
        with np.load(path) as data:
            tracks.append({key: data[key] for key in data.files})
    return tracks
