#!/usr/bin/env bash
# One entry point for the two jobs of the README:
#   bash run.sh demo   install what is needed, build, read the bundled samples
#   bash run.sh test   install what is needed, build, run every test, then build
#                      and run the tests again under AddressSanitizer and
#                      UndefinedBehaviorSanitizer (build-asan/)
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(build-essential cmake libgtest-dev libgmock-dev libbenchmark-dev libopencv-dev
          nlohmann-json3-dev libcpp-httplib-dev pkg-config libx11-dev xvfb x11-utils imagemagick
          python3-numpy python3-opencv python3-torch)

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

JOBS=$(nproc)
[ "$JOBS" -gt 4 ] && JOBS=4

build() {  # build <dir> [cmake options...]
    local dir=$1; shift
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@"
    cmake --build "$dir" -j"$JOBS"
}

run_tests() {  # run_tests <dir>
    (cd "$1" && ctest --output-on-failure -j"$JOBS")
}

case "${1:-}" in
    test)
        install_packages
        build build -DORVEX2_BUILD_TESTS=ON
        run_tests build
        build build-asan -DORVEX2_BUILD_TESTS=ON -DORVEX2_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
        run_tests build-asan
        ;;
    demo)
        install_packages
        build build -DORVEX2_BUILD_TESTS=OFF
        # Read every bundled sample with the shipped networks and print its plate
        # texts; the annotated copies ("<image>_out.png") go to build/samples-out.
        mkdir -p build/samples-out
        for image in samples/sample*.jpg; do
            cp "$image" build/samples-out/
            echo "$(basename "$image"):"
            build/testutils/orvex2test/orvex2test -i data/config.json "build/samples-out/$(basename "$image")"
        done
        ;;
    *)
        echo "usage: bash run.sh demo|test" >&2
        exit 2
        ;;
esac
