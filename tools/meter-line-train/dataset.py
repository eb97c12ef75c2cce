"""The generated data sets: songs composed, rendered and turned into mel
frames by worker processes, each song from its own seed. The General MIDI
songs are rendered with one of the training sound fonts, the club tracks
with the training kits; the evaluation uses a sound font and kits the
training never heard.

A track is stored as NPZ (mel frames as float16, beat and downbeat times in
seconds, style, tempo, meter); evaluation tracks also keep their audio as a
WAV file, which the analysis child reads.
"""

import json
import os
from concurrent.futures import ProcessPoolExecutor
from dataclasses import asdict, dataclass

import numpy as np

import club
import compose
import kits
import mel_front_end
import render
from styles import STYLE_NAMES, style

CLUB_SHARE = 3  # club tracks per style, in multiples of the per-style count


@dataclass
class TrackSpec:
    name: str
    style: str
    seed: int
    sound_font: str  # a sound font's name, or "training kits" / "evaluation kits" for a club track
    augment: bool
    keep_audio: bool


def training_specs(per_style, seed):
    """per_style songs of each style, times the style's share, and CLUB_SHARE
    times per_style club tracks of each club style; a style's extra songs
    come after every style's first ones, so adding them keeps the others."""
    counts = [per_style * style(name).training_share for name in STYLE_NAMES]
    fonts = render.TRAINING_FONTS
    specs = []
    for i in range(max(max(counts), per_style * CLUB_SHARE)):
        specs += [TrackSpec(f"train-{name}-{i:03d}", name, seed * 1_000_003 + s * 1000 + i,
                            fonts[(i + s) % len(fonts)], True, False)
                  for s, name in enumerate(STYLE_NAMES) if i < counts[s]]
        specs += [TrackSpec(f"train-{name}-{i:03d}", name, seed * 1_000_003 + 500_000 + s * 1000 + i, "training kits",
                            True, False)
                  for s, name in enumerate(club.CLUB_NAMES) if i < per_style * CLUB_SHARE]
    return specs


def evaluation_specs(per_style, club_per_style, seed):
    """Songs of every style with the held-out sound font, and club tracks with
    the held-out kits; seeds far from the training ones: never the same song."""
    base = (seed + 7919) * 1_000_003
    specs = [TrackSpec(f"eval-{name}-timgm-{i:02d}", name, base + s * 1000 + 500 + i, "timgm", True, True)
             for i in range(per_style) for s, name in enumerate(STYLE_NAMES)]
    specs += [TrackSpec(f"eval-{name}-{i:02d}", name, base + 500_000 + s * 1000 + i, "evaluation kits", True, True)
              for i in range(club_per_style) for s, name in enumerate(club.CLUB_NAMES)]
    return specs


def _make(spec, folder):
    out = os.path.join(folder, spec.name + ".npz")
    if os.path.exists(out):
        return out
    rng = np.random.default_rng(spec.seed)
    if spec.style in club.CLUB_NAMES:
        song = _club_song(spec, rng, folder)
    else:
        song = compose.compose(style(spec.style), rng, rng.uniform(35.0, 65.0))
        song.audio, song.lead_in = render.render(song, spec.sound_font, rng, folder, spec.name, augment=spec.augment)
    audio, lead_in = song.audio, song.lead_in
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


class _ClubSong:
    beats_per_bar = 4

    def __init__(self, audio, lead_in, beats, downbeats, bpm):
        self.audio, self.lead_in, self.beats, self.downbeats, self.bpm = audio, lead_in, beats, downbeats, bpm
        self.swung = False


def _club_song(spec, rng, folder):
    names = kits.EVALUATION_KITS if spec.sound_font == "evaluation kits" else kits.TRAINING_KITS
    mix, beats, downbeats, bpm = club.make(spec.style, rng, rng.uniform(50.0, 110.0), names)
    raw = os.path.join(folder, spec.name + "-raw.wav")
    render.write_wav(raw, mix / (np.max(np.abs(mix)) + 1e-9) * 0.9)
    try:
        audio, lead_in = render.master(raw, len(mix) / render.RATE, rng, folder, spec.name, spec.augment)
    finally:
        os.remove(raw)
    return _ClubSong(audio, lead_in, beats, downbeats, bpm)


def build(specs, folder, workers):
    """Makes every track not made yet; returns the NPZ paths in spec order."""
    os.makedirs(folder, exist_ok=True)
    if any(s.style in club.CLUB_NAMES and not os.path.exists(os.path.join(folder, s.name + ".npz")) for s in specs):
        for name in kits.TRAINING_KITS + kits.EVALUATION_KITS:
            kits.kit(name)  # decoded once here; the worker processes inherit them
    with ProcessPoolExecutor(max_workers=workers) as pool:
        return list(pool.map(_make, specs, [folder] * len(specs), chunksize=1))


def load(paths):
    tracks = []
    for path in paths:
        with np.load(path) as data:
            tracks.append({key: data[key] for key in data.files})
    return tracks
