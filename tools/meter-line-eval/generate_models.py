#!/usr/bin/python3
"""Writes ONNX model files with hand-set weights and the names, inputs,
outputs and shapes of the beat tracker's two models. The console ships
trained networks (tools/meter-line-train); these small ones are the tests'
variants and the baseline the trained files are evaluated beside.

  generate_models.py OUT_DIR              mel_spectrogram.onnx, meterline_small.onnx
  generate_models.py --variants OUT_DIR   variants the tests need
"""

import argparse
import os

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

SAMPLE_RATE = 22050  # Hz, the tracker's input rate
HOP = 441  # samples: 22,050 / 441 = 50 frames per second
FFT_SIZE = 1024  # samples (46 ms window, 21.5 Hz bins)
MEL_BANDS = 128
MEL_LOW_HZ = 30.0
MEL_HIGH_HZ = 11000.0
LOG_GAIN = 1.0e4  # log(1 + gain * power): silence and zero padding both map to 0

LOCAL_MEAN_FRAMES = 25  # 0.5 s at 50 frames per second
BEAT_GAIN = 2.0
BEAT_BIAS = -1.0
DOWNBEAT_HIGH_HZ = 200.0  # kick drum region
DOWNBEAT_GAIN = 2.0
DOWNBEAT_BIAS = -1.5

OPSET = 13


def hz_to_mel(hz):
    return 2595.0 * np.log10(1.0 + np.asarray(hz) / 700.0)


def mel_to_hz(mel):
    return 700.0 * (10.0 ** (np.asarray(mel) / 2595.0) - 1.0)


def mel_centres(bands):
    edges = mel_to_hz(np.linspace(hz_to_mel(MEL_LOW_HZ), hz_to_mel(MEL_HIGH_HZ), bands + 2))
    return edges


def mel_matrix(bands, fft_size=FFT_SIZE, min_reach_bins=0):
    """Triangular filters of peak 1 over the bins of a DFT of `fft_size`; a
    filter narrower than one bin takes its nearest bin whole, so no band stays
    empty. With `min_reach_bins`, every filter reaches at least that many bins
    each side of its centre: narrow bands read their nearest bins in
    proportion, so no two are alike."""
    bins = fft_size // 2 + 1
    freqs = np.arange(bins) * SAMPLE_RATE / fft_size
    reach = min_reach_bins * SAMPLE_RATE / fft_size
    edges = mel_centres(bands)
    matrix = np.zeros((bands, bins), dtype=np.float64)
    for band in range(bands):
        centre = edges[band + 1]
        low, high = min(edges[band], centre - reach), max(edges[band + 2], centre + reach)
        rising = (freqs - low) / (centre - low)
        falling = (high - freqs) / (high - centre)
        matrix[band] = np.maximum(0.0, np.minimum(rising, falling))
        if matrix[band].sum() == 0.0:
            matrix[band, int(np.argmin(np.abs(freqs - centre)))] = 1.0
    return matrix


def const(name, array):
    return numpy_helper.from_array(np.asarray(array, dtype=np.float32), name)


def shape_const(name, values):
    return numpy_helper.from_array(np.asarray(values, dtype=np.int64), name)


def save(graph, path):
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)], producer_name="meter-line-eval")
    model.ir_version = 8
    onnx.checker.check_model(model)
    onnx.save(model, path)


def mel_model(path, bands=MEL_BANDS):
    bins = FFT_SIZE // 2 + 1
    n = np.arange(FFT_SIZE)
    window = 0.5 - 0.5 * np.cos(2.0 * np.pi * n / FFT_SIZE)  # periodic Hann
    scale = 2.0 / window.sum()  # a full-scale sine gives magnitude 1
    k = np.arange(bins)[:, None]
    phase = 2.0 * np.pi * k * n[None, :] / FFT_SIZE
    dft = np.concatenate([np.cos(phase), -np.sin(phase)]) * window * scale  # [2 * bins, FFT_SIZE]
    mel = mel_matrix(bands)
    mel_weights = np.concatenate([mel, mel], axis=1)  # real and imaginary squares share a weight

    nodes = [
        helper.make_node("Reshape", ["audio_pcm", "audio_shape"], ["audio_4d"]),
        # The DFT as a strided convolution: one frame every HOP samples, centred.
        helper.make_node("Conv", ["audio_4d", "dft"], ["spectrum"], kernel_shape=[1, FFT_SIZE],
                         strides=[1, HOP], pads=[0, FFT_SIZE // 2, 0, FFT_SIZE // 2]),
        helper.make_node("Mul", ["spectrum", "spectrum"], ["power"]),
        helper.make_node("Conv", ["power", "mel_weights"], ["mel"], kernel_shape=[1, 1]),
        helper.make_node("Mul", ["mel", "log_gain"], ["mel_scaled"]),
        helper.make_node("Add", ["mel_scaled", "one"], ["mel_shifted"]),
        helper.make_node("Log", ["mel_shifted"], ["log_mel"]),
        helper.make_node("Reshape", ["log_mel", "bands_shape"], ["bands_by_frame"]),
        helper.make_node("Transpose", ["bands_by_frame"], ["mel_spectrogram"], perm=[0, 2, 1]),
    ]
    initializers = [
        shape_const("audio_shape", [1, 1, 1, -1]),
        const("dft", dft.reshape(2 * bins, 1, 1, FFT_SIZE)),
        const("mel_weights", mel_weights.reshape(bands, 2 * bins, 1, 1)),
        const("log_gain", [LOG_GAIN]),
        const("one", [1.0]),
        shape_const("bands_shape", [1, bands, -1]),
    ]
    graph = helper.make_graph(
        nodes, "mel_spectrogram",
        [helper.make_tensor_value_info("audio_pcm", TensorProto.FLOAT, [1, "samples"])],
        [helper.make_tensor_value_info("mel_spectrogram", TensorProto.FLOAT, [1, "frames", bands])],
        initializers)
    save(graph, path)


def band_weights(upper_hz=None):
    """Weights over the mel bands that favour the low end, summing to 1."""
    centres = mel_centres(MEL_BANDS)[1:-1]
    weights = 1.0 / (1.0 + np.arange(MEL_BANDS) / 16.0)
    if upper_hz is not None:
        weights = np.where(centres <= upper_hz, 1.0, 0.0)
    return weights / weights.sum()


def activation_branch(prefix, output, weights, gain, bias):
    """Band-weighted flux minus its local mean, as one logit per frame."""
    local = -np.full(LOCAL_MEAN_FRAMES, 1.0 / LOCAL_MEAN_FRAMES)
    local[LOCAL_MEAN_FRAMES // 2] += 1.0
    nodes = [
        helper.make_node("Conv", ["flux", prefix + "_bands"], [prefix + "_flux"], kernel_shape=[1, MEL_BANDS]),
        helper.make_node("Conv", [prefix + "_flux", prefix + "_local", prefix + "_bias"], [prefix + "_peaks"],
                         kernel_shape=[LOCAL_MEAN_FRAMES, 1],
                         pads=[LOCAL_MEAN_FRAMES // 2, 0, LOCAL_MEAN_FRAMES // 2, 0]),
        helper.make_node("Reshape", [prefix + "_peaks", "logit_shape"], [output]),
    ]
    initializers = [
        const(prefix + "_bands", weights.reshape(1, 1, 1, MEL_BANDS)),
        const(prefix + "_local", (gain * local).reshape(1, 1, LOCAL_MEAN_FRAMES, 1)),
        const(prefix + "_bias", [bias]),
    ]
    return nodes, initializers


def beat_model(path, beat_name="beat", downbeat_name="downbeat"):
    nodes = [
        helper.make_node("Reshape", ["spectrogram", "image_shape"], ["frames"]),
        # Spectral flux: each band's rise from the previous frame, rises only.
        helper.make_node("Conv", ["frames", "difference"], ["rise"], kernel_shape=[3, 1], pads=[1, 0, 1, 0]),
        helper.make_node("Relu", ["rise"], ["flux"]),
    ]
    initializers = [
        shape_const("image_shape", [1, 1, -1, MEL_BANDS]),
        const("difference", np.array([-1.0, 1.0, 0.0]).reshape(1, 1, 3, 1)),
        shape_const("logit_shape", [1, -1]),
    ]
    for prefix, name, weights, gain, bias in (
        ("beat", beat_name, band_weights(), BEAT_GAIN, BEAT_BIAS),
        ("downbeat", downbeat_name, band_weights(DOWNBEAT_HIGH_HZ), DOWNBEAT_GAIN, DOWNBEAT_BIAS),
    ):
        branch_nodes, branch_initializers = activation_branch(prefix, name, weights, gain, bias)
        nodes += branch_nodes
        initializers += branch_initializers
    graph = helper.make_graph(
        nodes, "meterline_small",
        [helper.make_tensor_value_info("spectrogram", TensorProto.FLOAT, [1, "frames", MEL_BANDS])],
        [helper.make_tensor_value_info(beat_name, TensorProto.FLOAT, [1, "frames"]),
         helper.make_tensor_value_info(downbeat_name, TensorProto.FLOAT, [1, "frames"])],
        initializers)
    save(graph, path)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--variants", action="store_true", help="write the test variants instead")
    parser.add_argument("out_dir")
    args = parser.parse_args()
    os.makedirs(args.out_dir, exist_ok=True)
    if args.variants:
        beat_model(os.path.join(args.out_dir, "meterline_long_names.onnx"), "beat_logits", "downbeat_logits")
        beat_model(os.path.join(args.out_dir, "meterline_beat_only.onnx"), "beat", "onsets")
        mel_model(os.path.join(args.out_dir, "mel_64_bands.onnx"), bands=64)
    else:
        mel_model(os.path.join(args.out_dir, "mel_spectrogram.onnx"))
        beat_model(os.path.join(args.out_dir, "meterline_small.onnx"))


if __name__ == "__main__":
    main()
