#!/usr/bin/env bash
# One entry point for the two jobs of the README:
#   bash run.sh demo   install what is needed, build, read the bundled samples
#   bash run.sh test   install what is needed, build, run every test, fuzz the
#                      server configuration reader for a short while
#                      (build-fuzz/), then build and run the tests again under
#                      AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/)
set -euo pipefail
cd "$(dirname "$0")"

# Every Debian package that the build, a test, a tool or the training material
# uses: compilers and libraries (zlib for the server's load driver); Xvfb, xwininfo and import for the window tests;
# clang for the fuzzing build; Python with torch, OpenCV, ONNX and Pillow for the
# training code and the scripts that make the test networks; the plate fonts and
# the wallpaper photographs of the training frames.
PACKAGES=(build-essential cmake pkg-config libgtest-dev libgmock-dev libbenchmark-dev libopencv-dev
          nlohmann-json3-dev libcpp-httplib-dev zlib1g-dev libx11-dev libxcb1-dev xvfb x11-utils imagemagick
          clang libclang-rt-14-dev
          python3-numpy python3-opencv python3-torch python3-onnx python3-pil
          fonts-opendin fonts-roboto-unhinted fonts-dejavu-extra
          plasma-workspace-wallpapers gnome-backgrounds mate-backgrounds)

install_packages() {
    local missing=()
    for p in "${PACKAGES[@]}"; do
        # Only a completely installed package counts (not one left unpacked).
        [ "$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null)" = installed ] || missing+=("$p")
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

# A short libFuzzer run over the server configuration reader, from its seed
# corpus (clang, with AddressSanitizer and UndefinedBehaviorSanitizer).
fuzz_server_config() {
    CXX=clang++ cmake -S tests/fuzz -B build-fuzz
    cmake --build build-fuzz -j"$JOBS" --target server_config_fuzz
    rm -rf build-fuzz/server_config_corpus
    cp -r tests/fuzz/server_config_seeds build-fuzz/server_config_corpus
    build-fuzz/server_config_fuzz -max_total_time=30 build-fuzz/server_config_corpus
}

case "${1:-}" in
    test)
        install_packages
        build build -DORVEX2_BUILD_TESTS=ON
        run_tests build
        fuzz_server_config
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
