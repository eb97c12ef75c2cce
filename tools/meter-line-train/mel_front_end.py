"""The mel front end: framing, window, DFT, power, mel bands and log, as a NumPy
reference (what the training reads) and as the ONNX file the tracker runs.

Frames: 882 samples (40 ms, periodic Hann) every 441 samples at 22,050 Hz,
centred on the hop (441 zeros before the first sample), so N samples give
N // 441 + 1 frames at 50 per second and, with half-overlapping Hann windows,
every sample counts the same. Bands: 128 triangular filters from 30 Hz to
11 kHz over the power spectrum (442 bins, 25 Hz apart) of a DFT scaled so that
a full-scale sine has magnitude 1. Output: log(1 + 10^4 * band power).

Because the window is two hops long and the hop is 21 x 21 samples, the DFT
factors into two small products that the engine runs as convolutions:
  1. the audio in 21 phases (sample 21 m + r in channel r): one convolution
     with stride 21;
  2. per phase, a real 42-point DFT of the frame's 42 samples of that phase,
     window included: a grouped convolution with stride 21 phase samples;
  3. per pair of conjugate first-stage bins, the 21 phases combined into 21
     output bins, twiddle factors included: a grouped 1x1 convolution.
That is about 140,000 multiply-adds per frame, where the dense DFT of a
1,024-sample frame took over a million. The bins are split into branches that
each end in their part of the mel sum, so the whole track's spectrum is never
held at once.
"""

import sys
from pathlib import Path

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

# The mel filters are the hand-set front end's, over other bins.
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "meter-line-eval"))
import generate_models  # noqa: E402

SAMPLE_RATE = 22050
HOP = 441
WINDOW = 2 * HOP  # 882 samples, 40 ms
PHASES = 21  # HOP = PHASES * 21
TAPS = WINDOW // PHASES  # 42 samples of each phase in a frame
BINS = WINDOW // 2 + 1  # 442
MEL_BANDS = 128
LOG_GAIN = 1.0e4

PAIRS = TAPS // 2  # 21 pairs of conjugate first-stage bins: (0, 21), (1, 41 by 1), ... (20, 22 by 20)
BRANCHES = 3  # 7 pairs each
OPSET = 13


def mel_matrix(bands=MEL_BANDS):
    """The hand-set front end's triangular filters, over this front end's bins."""
    return generate_models.mel_matrix(bands, WINDOW)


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
        spectrum = np.fft.rfft(frames[first:first + block_frames] * window, axis=1)
        power = spectrum.real ** 2 + spectrum.imag ** 2
        out[first:first + len(power)] = np.log1p(LOG_GAIN * (power @ mel_t))
    return out


def _pair_rows(pair):
    """The two first-stage rows of a pair over a phase's 42 samples:
    pair 0 is (bin 0, bin 21), both real; pair p is (real, imaginary) of bin p."""
    n1 = np.arange(TAPS)
    if pair == 0:
        return [np.ones(TAPS), np.cos(np.pi * n1)]
    angle = 2.0 * np.pi * n1 * pair / TAPS
    return [np.cos(angle), -np.sin(angle)]


def _second_stage(pair):
    """The 42 x 42 combination of one pair's two values over the 21 phases
    (input channel: value * 21 + phase) into (real, imaginary) output pairs,
    one per DFT bin. Returns (matrix, bin of each output pair, -1 if unused)."""
    r = np.arange(PHASES)
    matrix = np.zeros((TAPS, TAPS))
    bins = []

    def twiddle(k):
        angle = 2.0 * np.pi * k * r / WINDOW
        return np.cos(angle), -np.sin(angle)

    def put(k, real_row, imaginary_row):
        row = 2 * len(bins)
        matrix[row], matrix[row + 1] = real_row, imaginary_row
        bins.append(k)

    first, second = r, PHASES + r
    if pair == 0:
        # Both values real: bins 42 j from bin 0, 21 + 42 j from bin 21. Bins 0
        # and 441 (DC, Nyquist) carry no mel weight and are left out.
        for value, offset in ((first, 0), (second, PHASES)):
            for k in range(offset, BINS, TAPS):
                if k in (0, BINS - 1):
                    continue
                cos, sin = twiddle(k)
                real, imaginary = np.zeros(TAPS), np.zeros(TAPS)
                real[value], imaginary[value] = cos, sin
                put(k, real, imaginary)
    else:
        # Y = a + ib: bins p + 42 j take Y, bins (42 - p) + 42 j its conjugate.
        for k in range(pair, BINS, TAPS):
            cos, sin = twiddle(k)
            real, imaginary = np.zeros(TAPS), np.zeros(TAPS)
            real[first], real[second] = cos, -sin  # (a + ib)(cos + i sin)
            imaginary[first], imaginary[second] = sin, cos
            put(k, real, imaginary)
        for k in range(TAPS - pair, BINS, TAPS):
            cos, sin = twiddle(k)
            real, imaginary = np.zeros(TAPS), np.zeros(TAPS)
            real[first], real[second] = cos, sin  # (a - ib)(cos + i sin)
            imaginary[first], imaginary[second] = sin, -cos
            put(k, real, imaginary)
    bins += [-1] * (PHASES - len(bins))
    return matrix, bins


def _floats(name, array):
    return numpy_helper.from_array(np.asarray(array, dtype=np.float32), name)


def _ints(name, values):
    return numpy_helper.from_array(np.asarray(values, dtype=np.int64), name)


def mel_graph(bands=MEL_BANDS):
    """The ONNX model: audio_pcm [1, N] -> mel_spectrogram [1, N // 441 + 1, bands]."""
    window = scaled_window()
    mel = mel_matrix(bands)
    per_branch = PAIRS // BRANCHES
    values = 2 * per_branch  # first-stage values per phase in a branch
    nodes = [
        helper.make_node("Reshape", ["audio_pcm", "audio_shape"], ["audio"]),
        # Channel r, column m: sample 21 m + r - 441 (zeros outside the audio).
        helper.make_node("Conv", ["audio", "phase_split"], ["phases"], kernel_shape=[1, PHASES],
                         strides=[1, PHASES], pads=[0, HOP, 0, HOP]),
    ]
    initializers = [
        _ints("audio_shape", [1, 1, 1, -1]),
        _floats("phase_split", np.eye(PHASES).reshape(PHASES, 1, 1, PHASES)),
        _ints("by_phase", [1, PHASES, values, -1]),
        _ints("by_value", [1, values * PHASES, 1, -1]),
        _ints("parts_as_rows", [1, 1, values * PHASES, -1]),
        _ints("bins_as_channels", [1, per_branch * PHASES, 1, -1]),
        _ints("bands_shape", [1, bands, -1]),
        _floats("pair_sum", np.ones((1, 1, 2, 1))),
        _floats("log_gain", [LOG_GAIN]),
        _floats("one", [1.0]),
    ]
    partials = []
    for branch in range(BRANCHES):
        pairs = range(branch * per_branch, (branch + 1) * per_branch)
        rows = [row for pair in pairs for row in _pair_rows(pair)]  # [values, 42]
        first = np.zeros((PHASES, values, TAPS))
        for r in range(PHASES):
            first[r] = np.array(rows) * window[r + PHASES * np.arange(TAPS)][None, :]
        stages = [_second_stage(pair) for pair in pairs]
        mel_part = np.zeros((bands, per_branch * PHASES))
        for i, (_, bins) in enumerate(stages):
            for j, k in enumerate(bins):
                if k >= 0:
                    mel_part[:, i * PHASES + j] = mel[:, k]
        p = f"branch{branch}"
        nodes += [
            # Frame t: columns 21 t to 21 t + 41 of every phase, one DFT row per output.
            helper.make_node("Conv", ["phases", p + "_first_w"], [p + "_first"], kernel_shape=[1, TAPS],
                             strides=[1, PHASES], group=PHASES),
            helper.make_node("Reshape", [p + "_first", "by_phase"], [p + "_phase_major"]),
            helper.make_node("Transpose", [p + "_phase_major"], [p + "_value_major"], perm=[0, 2, 1, 3]),
            helper.make_node("Reshape", [p + "_value_major", "by_value"], [p + "_values"]),
            helper.make_node("Conv", [p + "_values", p + "_second_w"], [p + "_spectrum"], kernel_shape=[1, 1],
                             group=per_branch),
            helper.make_node("Mul", [p + "_spectrum", p + "_spectrum"], [p + "_squares"]),
            helper.make_node("Reshape", [p + "_squares", "parts_as_rows"], [p + "_square_rows"]),
            helper.make_node("Conv", [p + "_square_rows", "pair_sum"], [p + "_power_rows"], kernel_shape=[2, 1],
                             strides=[2, 1]),
            helper.make_node("Reshape", [p + "_power_rows", "bins_as_channels"], [p + "_power"]),
            helper.make_node("Conv", [p + "_power", p + "_mel_w"], [p + "_bands"], kernel_shape=[1, 1]),
        ]
        initializers += [
            _floats(p + "_first_w", first.reshape(PHASES * values, 1, 1, TAPS)),
            _floats(p + "_second_w", np.concatenate([m for m, _ in stages]).reshape(per_branch * TAPS, TAPS, 1, 1)),
            _floats(p + "_mel_w", mel_part.reshape(bands, per_branch * PHASES, 1, 1)),
        ]
        if partials:  # summed at once, so only the running sum stays alive
            nodes.append(helper.make_node("Add", [partials[-1], p + "_bands"], [p + "_sum"]))
            partials.append(p + "_sum")
        else:
            partials.append(p + "_bands")
    total = partials[-1]
    nodes += [
        helper.make_node("Mul", [total, "log_gain"], ["bands_scaled"]),
        helper.make_node("Add", ["bands_scaled", "one"], ["bands_shifted"]),
        helper.make_node("Log", ["bands_shifted"], ["log_bands"]),
        helper.make_node("Reshape", ["log_bands", "bands_shape"], ["bands_by_frame"]),
        helper.make_node("Transpose", ["bands_by_frame"], ["mel_spectrogram"], perm=[0, 2, 1]),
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
