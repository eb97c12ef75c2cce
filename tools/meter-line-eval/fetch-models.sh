#!/usr/bin/env bash
# Rebuilds the beat tracker's stand-in model files into a folder (default:
# build/resources/meter-line). Nothing is downloaded: the trained weights are
# not available, so these are the hand-set stand-ins the build makes too.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="${1:-$here/../../build/resources/meter-line}"
exec /usr/bin/python3 "$here/generate_models.py" "$out"
