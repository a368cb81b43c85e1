#!/usr/bin/env bash
# One entry point for the two jobs of the README:
#   bash run.sh demo   install what is needed, build, read the bundled samples
#   bash run.sh test   install what is needed, build, run every test
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(build-essential cmake libgtest-dev libgmock-dev libbenchmark-dev libopencv-dev
          nlohmann-json3-dev libcpp-httplib-dev)

install_packages() {
    local missing=()
    for p in "${PACKAGES[@]}"; do
        dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${missing[@]}"
}

build() {  # build <dir> [cmake options...]
    local dir=$1; shift
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@"
    cmake --build "$dir" -j"$(nproc)"
}

case "${1:-}" in
    test)
        install_packages
        build build
        (cd build && ctest --output-on-failure -j"$(nproc)")
        ;;
    demo)
        install_packages
        build build -DORVEX2_BUILD_TESTS=OFF
        ;;
    *)
        echo "usage: bash run.sh demo|test" >&2
        exit 2
        ;;
esac
