#!/bin/bash
# Builds one of the project's C++ tools when it is missing and prints its path.
#   training/build_tool.sh <tool> [build directory, default build]
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
build="${2:-$repo/build}"
tool="$build/tools/$1"
if [ ! -x "$tool" ]; then
    cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release >&2
    cmake --build "$build" -j4 --target "$1" >&2
fi
echo "$tool"
