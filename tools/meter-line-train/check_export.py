"""Checks the exported files in OpenCV's DNN module (the console's inference
engine) against PyTorch and NumPy, and writes the reference the C++ tests
compare the shipped files with.

- beat model: OpenCV's logits against PyTorch's on one full chunk (1,500
  frames of an evaluation track), within 1e-3;
- mel front end: OpenCV's frames against the NumPy front end the training
  read, within 1e-3.
"""

import struct

import numpy as np
import torch

import mel_front_end

TOLERANCE = 1e-3
REFERENCE_SECONDS = 6.0


def _cv_net(path):
    import cv2
    cv2.setNumThreads(2)
    return cv2.dnn.readNetFromONNX(path)


def torch_logits(net, mel):
    with torch.no_grad():
        beat, downbeat = net(torch.from_numpy(np.ascontiguousarray(mel[None], dtype=np.float32)))
    return beat[0].numpy(), downbeat[0].numpy()


def opencv_logits(path, mel):
    net = _cv_net(path)
    # OpenCV's Python binding reads a 3-D array as an image with channels; as
    # [1, 1, m, 128] it stays a tensor, and the model's first Reshape takes it.
    net.setInput(np.ascontiguousarray(mel[None, None], dtype=np.float32), "spectrogram")
    beat, downbeat = net.forward(["beat", "downbeat"])
    return beat.reshape(-1), downbeat.reshape(-1)


def opencv_mel(path, audio):
    net = _cv_net(path)
    net.setInput(np.ascontiguousarray(audio[None], dtype=np.float32), "audio_pcm")
    return net.forward("mel_spectrogram")[0]


def check(net, folder, audio):
    """Largest differences (beat logits, mel frames) for a track's audio;
    raises when either is above the tolerance."""
    mel = mel_front_end.reference_mel(audio)
    chunk = mel[:1500]
    expected = torch_logits(net, chunk)
    got = opencv_logits(f"{folder}/meterline_small.onnx", chunk)
    logits = max(float(np.abs(e - g).max()) for e, g in zip(expected, got))
    frames = float(np.abs(opencv_mel(f"{folder}/mel_spectrogram.onnx", audio) - mel).max())
    if not (logits <= TOLERANCE and frames <= TOLERANCE):
        raise SystemExit(f"exported models differ: logits by {logits}, mel frames by {frames}")
    return logits, frames


def write_reference(net, audio, path):
    """REFERENCE_SECONDS of audio from its middle as 16-bit samples, with the
    NumPy mel frames and PyTorch's logits on them."""
    count = int(REFERENCE_SECONDS * mel_front_end.SAMPLE_RATE)
    first = max(0, (len(audio) - count) // 2)
    pcm = np.clip(np.round(audio[first:first + count] * 32768.0), -32768, 32767).astype("<i2")
    excerpt = pcm.astype(np.float32) / 32768.0
    mel = mel_front_end.reference_mel(excerpt)
    beat, downbeat = torch_logits(net, mel)
    with open(path, "wb") as out:
        out.write(b"MLREF1\0\0" + struct.pack("<II", len(pcm), len(mel)))
        out.write(pcm.tobytes())
        for array in (mel, beat, downbeat):
            out.write(np.ascontiguousarray(array, dtype="<f4").tobytes())
