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
# The detector's boxes that reach past the frame's edge by at most a tenth of their
# size end at the edge (a plate that fills the frame gets a box a little too wide,
# which the library would drop as leaving the image); they are made 1.5 % wider, as
# wide as the boxes of the detector that the symbol network's material followed.
declare -A options=([detection]="--edge-snap 0.1 --widen 1.015")
for net in detection symbols classifier; do
    # shellcheck disable=SC2086
    /usr/bin/python3 "$here/export_onnx.py" "$net" --out "$here/checkpoints/$net.onnx" ${options[$net]:-}
    "$tool" scramble "$here/checkpoints/$net.onnx" "$repo/data/models/${files[$net]}.model"
    size=$(stat -c %s "$repo/data/models/${files[$net]}.model")
    if [ "$size" -ge 10000000 ]; then
        echo "data/models/${files[$net]}.model is $size bytes, over 10 MB" >&2
        exit 1
    fi
done
