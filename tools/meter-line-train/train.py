"""Trains the beat and downbeat network on generated tracks.

Each step takes random 30-second crops (1,500 frames, the tracker's chunk)
of random tracks, half of them played up to 8 % faster or slower (the mel
frames interpolated, the beats moved with them); a crop may reach past either end of its track, where the
frames are silent zeros with no beats, as at the ends of the tracker's first
and last chunks. Targets: 1 on the frame nearest each beat (downbeat), 0.5 on
its two neighbours, 0 elsewhere; binary cross-entropy on the logits. (Weighting
the beat frames more raises the network's own recall, but its extra peaks on
triplet subdivisions pull swung and 12/8 grids to 3:2 of their tempo.)

A beat's frame is taken 5 ms after its note: the sound fonts' drums start
sounding that long after the note-on (measured on both fonts), and the
tracker should mark the sound.

Most crops also get a random timbre: every band's power scaled by a smooth
random curve (a tilt and a few broad bumps) and an overall gain. The songs
come from one sound font, and the same drum kit in another font differs most
in its spectrum, so this keeps the network from learning one font's colours.
"""

import time

import numpy as np
import torch

from network import MeterLineNet

FPS = 50
CROP = 1500
BANDS = 128
TIMBRE_SHARE = 0.8  # of the crops that get a random timbre
ONSET_DELAY = 0.005  # s from a drum's note-on to its sound
STRETCH = 0.08  # largest change of playing speed


def targets(times, frames):
    out = np.zeros(frames, dtype=np.float32)
    for t in times[(times > -0.1) & (times < frames / FPS + 0.1)]:
        f = int(round((t + ONSET_DELAY) * FPS))
        for g, value in ((f - 1, 0.5), (f + 1, 0.5), (f, 1.0)):
            if 0 <= g < frames:
                out[g] = max(out[g], value)
    return out


class Crops:
    def __init__(self, tracks, rng, stretch=True):
        self.mels = [t["mel"] for t in tracks]
        self.beats = [np.asarray(t["beats"], dtype=np.float64) for t in tracks]
        self.downbeats = [np.asarray(t["downbeats"], dtype=np.float64) for t in tracks]
        self.rng = rng
        self.stretch = stretch

    def batch(self, size):
        mel = np.zeros((size, CROP, 128), dtype=np.float32)
        beat = np.zeros((size, CROP), dtype=np.float32)
        downbeat = np.zeros((size, CROP), dtype=np.float32)
        for i in range(size):
            k = int(self.rng.integers(len(self.mels)))
            frames = len(self.mels[k])
            # Half the crops are played a little faster or slower, so every
            # style's tempo range reaches a little further.
            rate = self.rng.uniform(1 - STRETCH, 1 + STRETCH) if self.stretch and self.rng.random() < 0.5 else 1.0
            span = int(np.ceil(CROP * rate))
            start = int(self.rng.integers(-300, max(-299, frames - span + 300)))
            source = start + np.arange(CROP) * rate  # the track's frame under each crop frame
            inside = (source >= 0) & (source <= frames - 1)
            if inside.any():
                position = source[inside]
                below = np.floor(position).astype(int)
                above = np.minimum(below + 1, frames - 1)
                weight = (position - below)[:, None].astype(np.float32)
                frames_below = self.mels[k][below].astype(np.float32)
                mel[i, inside] = frames_below + weight * (self.mels[k][above].astype(np.float32) - frames_below)
            beat[i] = targets((self.beats[k] - start / FPS) / rate, CROP)
            downbeat[i] = targets((self.downbeats[k] - start / FPS) / rate, CROP)
        for i in range(size):
            if self.rng.random() < TIMBRE_SHARE:
                mel[i] = recolour(mel[i], self.rng)
        return torch.from_numpy(mel), torch.from_numpy(beat), torch.from_numpy(downbeat)


def recolour(mel, rng):
    """Log-mel frames (log(1 + 10^4 power)) with each band's power scaled by a
    smooth random curve in dB: a tilt of up to 9 dB either way across the
    bands, bumps of up to 6 dB at five points, and a gain of -12 to +6 dB."""
    position = np.linspace(0.0, 1.0, BANDS)
    curve = rng.uniform(-9.0, 9.0) * (position - 0.5)
    curve += np.interp(position, np.linspace(0.0, 1.0, 5), rng.uniform(-6.0, 6.0, 5))
    curve += rng.uniform(-12.0, 6.0)
    scale = (10.0 ** (curve / 10.0)).astype(np.float32)
    return np.log1p(np.expm1(mel) * scale).astype(np.float32)


def loss_of(net, mel, beat, downbeat):
    beat_logits, downbeat_logits = net(mel)
    bce = torch.nn.functional.binary_cross_entropy_with_logits
    return bce(beat_logits, beat) + bce(downbeat_logits, downbeat)


def train(tracks, validation, steps, seed, batch=8, learning_rate=2e-3, start=None, log=print):
    """The trained network; from the weights `start` (a state dict) when given."""
    torch.manual_seed(seed)
    rng = np.random.default_rng(seed)
    crops = Crops(tracks, rng)
    held_out = Crops(validation, np.random.default_rng(seed + 1), stretch=False)
    checks = [held_out.batch(batch) for _ in range(4)]
    net = MeterLineNet()
    if start is not None:
        net.load_state_dict(start)
    optimiser = torch.optim.Adam(net.parameters(), lr=learning_rate)
    schedule = torch.optim.lr_scheduler.OneCycleLR(optimiser, max_lr=learning_rate, total_steps=steps,
                                                   pct_start=0.1)
    start = time.time()
    running = 0.0
    for step in range(1, steps + 1):
        net.train()
        loss = loss_of(net, *crops.batch(batch))
        optimiser.zero_grad()
        loss.backward()
        torch.nn.utils.clip_grad_norm_(net.parameters(), 1.0)
        optimiser.step()
        schedule.step()
        running += loss.item()
        if step % 100 == 0 or step == steps:
            net.eval()
            with torch.no_grad():
                held = sum(loss_of(net, *c).item() for c in checks) / len(checks)
            log(f"step {step}/{steps}: training loss {running / 100:.4f}, held-out loss {held:.4f}, "
                f"{time.time() - start:.0f} s")
            running = 0.0
    net.eval()
    return net
