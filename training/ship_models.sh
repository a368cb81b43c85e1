#!/bin/bash
# Exports the three trained networks to ONNX (checked against OpenCV dnn) and
# scrambles them into the shipped model files with the project's model-file tool.
#   training/ship_models.sh [build directory, default build]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(dirname "$here")"
build="${1:-$repo/build}"
tool="$("$here/build_tool.sh" orvex2modelfile "$build")"
mkdir -p "$repo/data/models"
declare -A files=([detection]=detectionsmall [symbols]=symbolsmodel [classifier]=classification)
for net in detection symbols classifier; do
    /usr/bin/python3 "$here/export_onnx.py" "$net" --out "$here/checkpoints/$net.onnx"
    "$tool" scramble "$here/checkpoints/$net.onnx" "$repo/data/models/${files[$net]}.model"
    size=$(stat -c %s "$repo/data/models/${files[$net]}.model")
    if [ "$size" -ge 10000000 ]; then
        echo "data/models/${files[$net]}.model is $size bytes, over 10 MB" >&2
        exit 1
    fi
done
