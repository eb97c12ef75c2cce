"""The mel front end: framing, window, fold, DFT, power, mel bands and log, as
a NumPy reference (what the training reads) and as the ONNX file the tracker
runs.

Frames: 882 samples (40 ms, periodic Hann) every 441 samples at 22,050 Hz,
centred on the hop (441 zeros before the first sample), so N samples give
N // 441 + 1 frames at 50 per second and, with half-overlapping Hann windows,
every sample counts the same. The windowed frame is folded onto one hop (its
two halves added), and the 441-point DFT of that is every other bin of the
window's own DFT: the same 40 ms of sound at half the cost, the bins 50 Hz
apart (221 of them) and each as wide as the window makes it. Bands: 128
triangular filters from 30 Hz to 11 kHz over the power spectrum, the DFT
scaled so that a full-scale sine has magnitude 1; a band narrower than the
bins are apart reads its two nearest bins. Output: log(1 + 10^4 * band power).

The hop is 21 x 21 samples, so the DFT factors into two small products that
OpenCV runs as convolutions, laid out so that little only moves data around
(each branch's blocks are sliced out, and the 128 bands transposed as 4-D,
which OpenCV does fast):
  1. the audio in 21 phases (sample 21 m + r in channel r): one convolution
     with stride 21, which also copes with any N;
  2. per phase, 11 complex "slots" q of the frame's 42 samples of that phase,
     sum of x[n] w[n] e^(-2 pi i n q / 441) over n = 21 m + r: a grouped
     convolution with window, fold and twiddles folded in (samples n and
     n + 441 share a twiddle);
  3. bin q + 21 j is then the same 21-point DFT over the phases for every
     slot, so the phases become channels and the slots a spatial axis of one
     ordinary 1x1 convolution. Its output channel j holds a block of about 11
     neighbouring bins (the upper half by conjugate symmetry), the blocks laid
     out from low to high frequencies, so
  4. after one square of every value, the mel sum of each frequency branch
     reads only the run of blocks its bands reach, with the squares of real
     and imaginary parts weighted alike (no separate power sum), the gain and
     the 1 of the log folded into its weights and bias and the log fused into
     it by OpenCV.
The bands are split in four branches: the mel matrix is mostly zeros, and one
dense sum over all bins cost more than the whole DFT. The DFT runs once for
all branches: OpenCV's 1x1 convolution costs about as much per input value
whatever its outputs, so one per branch over all the slots cost more than
copying out each branch's blocks.
"""

import sys
from pathlib import Path

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

# The band edges are the hand-set front end's.
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "meter-line-eval"))
import generate_models  # noqa: E402

SAMPLE_RATE = 22050
HOP = 441
WINDOW = 2 * HOP  # 882 samples, 40 ms
DFT_SIZE = HOP  # the windowed frame folded onto one hop: every other bin of the window's DFT
PHASES = 21  # HOP = PHASES * 21
TAPS = WINDOW // PHASES  # 42 samples of each phase in a frame
BINS = DFT_SIZE // 2 + 1  # 221
MEL_BANDS = 128
LOG_GAIN = 1.0e4


def mel_matrix(bands=MEL_BANDS):
    """The hand-set front end's triangular filters over this front end's bins,
    each reaching at least one bin each side: the low bands, narrower than the
    bins are apart, read their two nearest bins in proportion."""
    return generate_models.mel_matrix(bands, DFT_SIZE, min_reach_bins=1)


def scaled_window():
    n = np.arange(WINDOW)
    window = 0.5 - 0.5 * np.cos(2.0 * np.pi * n / WINDOW)  # periodic Hann
    return window * (2.0 / window.sum())  # a full-scale sine gives magnitude 1


def frame_count(samples):
    return samples // HOP + 1


def reference_mel(audio, block_frames=4096):
    """The log-mel frames [T, 128] of mono audio at 22,050 Hz, computed in
    double precision and returned as float32."""
    audio = np.asarray(audio, dtype=np.float64)
    padded = np.concatenate([np.zeros(HOP), audio, np.zeros(WINDOW)])
    total = frame_count(len(audio))
    frames = np.lib.stride_tricks.sliding_window_view(padded, WINDOW)[::HOP][:total]
    window = scaled_window()
    mel_t = mel_matrix().T
    out = np.empty((total, MEL_BANDS), dtype=np.float32)
    for first in range(0, total, block_frames):
        windowed = frames[first:first + block_frames] * window
        spectrum = np.fft.rfft(windowed[:, :DFT_SIZE] + windowed[:, DFT_SIZE:], axis=1)
        power = spectrum.real ** 2 + spectrum.imag ** 2
        out[first:first + len(power)] = np.log1p(LOG_GAIN * (power @ mel_t))
    return out


SLOTS = DFT_SIZE // PHASES // 2 + 1  # first-stage values per phase: complex q = 0..10
# The first band of each branch but the first: the cheapest four-way split,
# counting the multiply-adds of each branch's mel sum over the blocks it reads.
BRANCH_EDGES = (52, 82, 107)
OPSET = 13


def _first_stage():
    """[phase r, real/imaginary, slot q, tap m]: window and twiddle over the
    phase's 42 samples n = 21 m + r of a frame (the fold: samples n and
    n + 441 share a twiddle)."""
    n = PHASES * np.arange(TAPS)[None, :] + np.arange(PHASES)[:, None]  # [r, m]
    window = scaled_window()[n]
    angle = 2.0 * np.pi * n[:, None, :] * np.arange(SLOTS)[None, :, None] / DFT_SIZE
    return np.stack([window[:, None] * np.cos(angle), -window[:, None] * np.sin(angle)], axis=1)


def _second_stage():
    """[block j, real/imaginary out, phase r, real/imaginary in]: the 21-point
    DFT over the phases, the same for every slot."""
    angle = 2.0 * np.pi * np.outer(np.arange(PHASES), np.arange(PHASES)) / PHASES  # [j, r]
    cos, sin = np.cos(angle), np.sin(angle)
    return np.stack([np.stack([cos, sin], -1), np.stack([-sin, cos], -1)], axis=1)


def _bin(block, slot):
    """The power bin of block j, slot q; -1 for the conjugate copies slot 0
    gives in the upper blocks."""
    if slot == 0 and block > PHASES // 2:
        return -1
    k = slot + DFT_SIZE // PHASES * block
    return DFT_SIZE - k if k > DFT_SIZE // 2 else k


def _blocks_for(mel):
    """The blocks the bands of `mel` reach, low to high."""
    used = set(np.nonzero(mel.any(axis=0))[0])
    blocks = [j for j in range(PHASES) if any(_bin(j, q) in used for q in range(SLOTS))]
    return sorted(blocks, key=lambda j: min(_bin(j, q) for q in range(SLOTS) if _bin(j, q) >= 0))


def _floats(name, array):
    return numpy_helper.from_array(np.asarray(array, dtype=np.float32), name)


def _ints(name, values):
    return numpy_helper.from_array(np.asarray(values, dtype=np.int64), name)


def mel_graph(bands=MEL_BANDS):
    """The ONNX model: audio_pcm [1, N] -> mel_spectrogram [1, N // 441 + 1, bands]."""
    mel = mel_matrix(bands)
    order = _blocks_for(mel)
    nodes = [
        helper.make_node("Reshape", ["audio_pcm", "audio_shape"], ["audio"]),
        # Channel r, column m: sample 21 m + r - 441 (zeros outside the audio).
        helper.make_node("Conv", ["audio", "phase_split"], ["phases"], kernel_shape=[1, PHASES],
                         strides=[1, PHASES], pads=[0, HOP, 0, HOP]),
        # Frame t: columns 21 t to 21 t + 41 of every phase.
        helper.make_node("Conv", ["phases", "first_w"], ["first"], kernel_shape=[1, TAPS],
                         strides=[1, PHASES], group=PHASES),
        # Channels (phase, real/imaginary), rows slots.
        helper.make_node("Reshape", ["first", "by_slot"], ["slots"]),
        # Channels (block, real/imaginary) in the order of `order`.
        helper.make_node("Conv", ["slots", "second_w"], ["spectrum"], kernel_shape=[1, 1]),
        helper.make_node("Mul", ["spectrum", "spectrum"], ["squares"]),
        # Channels (block, real/imaginary, slot), one row.
        helper.make_node("Reshape", ["squares", "flat"], ["bins"]),
    ]
    initializers = [
        _ints("audio_shape", [1, 1, 1, -1]),
        _floats("phase_split", np.eye(PHASES).reshape(PHASES, 1, 1, PHASES)),
        _floats("first_w", _first_stage().reshape(PHASES * 2 * SLOTS, 1, 1, TAPS)),
        _ints("by_slot", [1, 2 * PHASES, SLOTS, -1]),
        _floats("second_w", _second_stage()[order].reshape(2 * len(order), 2 * PHASES, 1, 1)),
        _ints("flat", [1, len(order) * 2 * SLOTS, 1, -1]),
        _ints("bands_shape", [1, -1, bands]),
    ]
    edges = [0] + [b for b in BRANCH_EDGES if 0 < b < bands] + [bands]
    parts = []
    for branch, (low, high) in enumerate(zip(edges, edges[1:])):
        reached = [order.index(j) for j in _blocks_for(mel[low:high])]
        first, last = min(reached), max(reached) + 1  # neighbours in frequency, so a run of `order`
        weights = np.zeros((high - low, last - first, 2, SLOTS))
        for i, j in enumerate(order[first:last]):
            for q in range(SLOTS):
                if _bin(j, q) >= 0:
                    weights[:, i, 0, q] = weights[:, i, 1, q] = LOG_GAIN * mel[low:high, _bin(j, q)]
        p = f"branch{branch}"
        nodes += [
            helper.make_node("Slice", ["bins", p + "_from", p + "_to", "channel_axis"], [p + "_bins"]),
            helper.make_node("Conv", [p + "_bins", p + "_mel_w", p + "_mel_b"], [p + "_bands"], kernel_shape=[1, 1]),
            helper.make_node("Log", [p + "_bands"], [p + "_log"]),
        ]
        initializers += [
            _ints(p + "_from", [first * 2 * SLOTS]),
            _ints(p + "_to", [last * 2 * SLOTS]),
            _floats(p + "_mel_w", weights.reshape(high - low, (last - first) * 2 * SLOTS, 1, 1)),
            _floats(p + "_mel_b", np.ones(high - low)),
        ]
        parts.append(p + "_log")
    initializers.append(_ints("channel_axis", [1]))
    if len(parts) > 1:
        nodes.append(helper.make_node("Concat", parts, ["log_bands"], axis=1))
    else:
        nodes[-1].output[0] = "log_bands"
    nodes += [
        # [1, bands, 1, T] -> [1, T, 1, bands]: OpenCV's fast 4-D permute, unlike the 3-D one.
        helper.make_node("Transpose", ["log_bands"], ["bands_by_frame"], perm=[0, 3, 2, 1]),
        helper.make_node("Reshape", ["bands_by_frame", "bands_shape"], ["mel_spectrogram"]),
    ]
    graph = helper.make_graph(
        nodes, "mel_spectrogram",
        [helper.make_tensor_value_info("audio_pcm", TensorProto.FLOAT, [1, "samples"])],
        [helper.make_tensor_value_info("mel_spectrogram", TensorProto.FLOAT, [1, "frames", bands])],
        initializers)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)], producer_name="meter-line-train")
    model.ir_version = 8
    onnx.checker.check_model(model)
    return model


def write_mel_model(path):
    onnx.save(mel_graph(), path)


def _check(path):
    """Writes the model to `path` and compares OpenCV's frames with the NumPy
    ones on awkward lengths, loud and very quiet audio."""
    import cv2
    cv2.setNumThreads(2)
    write_mel_model(path)
    net = cv2.dnn.readNetFromONNX(path)
    rng = np.random.default_rng(7)
    for samples in (1, HOP - 1, HOP, HOP + 1, 12345, 5 * SAMPLE_RATE + 7, 1516 * HOP):
        t = np.arange(samples) / SAMPLE_RATE
        audio = 0.5 * np.sin(2 * np.pi * 97.0 * t) + 0.3 * np.sin(2 * np.pi * 6123.0 * t)
        audio += 0.2 * rng.standard_normal(samples) * (rng.random(samples) < 0.2)
        audio[samples // 2:] *= 1e-4
        audio[::4999] = 1.0
        audio = audio.astype(np.float32)
        net.setInput(audio[None], "audio_pcm")
        got = net.forward("mel_spectrogram")
        error = np.abs(got[0] - reference_mel(audio)).max()
        print(f"N = {samples}: {got.shape}, max error {error:.2e}")
        assert got.shape == (1, frame_count(samples), MEL_BANDS) and error <= 1e-4


if __name__ == "__main__":
    _check(sys.argv[1] if len(sys.argv) > 1 else "mel_spectrogram.onnx")
