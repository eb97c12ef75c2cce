#!/usr/bin/env bash
# Puts the beat tracker's shipped model files (resources/meter-line, made by
# tools/meter-line-train) into a folder, by default the build's
# resources/meter-line beside the executable. Nothing is downloaded.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="${1:-$here/../../build/resources/meter-line}"
mkdir -p "$out"
cp "$here/../../resources/meter-line/mel_spectrogram.onnx" "$here/../../resources/meter-line/meterline_small.onnx" "$out/"
