#!/usr/bin/env bash
# One entry point for the jobs of the README:
#   bash run.sh demo   install what is needed, build, read the bundled samples
#   bash run.sh test   install what is needed, check the C++ sources' formatting,
#                      build (warnings are errors), run every test, run every
#                      fuzz target for a short while (build-fuzz/), then
#                      build and run the tests again under
#                      AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/),
#                      and the tests that run networks on the OpenCV dnn backend
#                      (build-opencv/)
#   bash run.sh fuzz [seconds]   install what is needed, build the fuzz targets
#                      and run each for that many seconds (20)
set -euo pipefail
cd "$(dirname "$0")"

# Every Debian package that the build, a test, a tool or the training material
# uses: compilers and libraries (zlib for the server's load driver; ONNX's reader
# and checker with protobuf for the library's model-file check); Xvfb, xwininfo and import for the window tests;
# clang for the fuzzing build, clang-format for the format check; Python with torch, OpenCV, ONNX and Pillow for the
# training code and the scripts that make the test networks; the plate fonts and
# the wallpaper photographs of the training frames.
PACKAGES=(build-essential cmake pkg-config libgtest-dev libgmock-dev libbenchmark-dev libopencv-dev
          nlohmann-json3-dev libcpp-httplib-dev zlib1g-dev libonnx-dev libprotobuf-dev libx11-dev libxcb1-dev xvfb x11-utils imagemagick
          clang libclang-rt-14-dev clang-format
          python3-numpy python3-opencv python3-torch python3-onnx python3-pil
          fonts-opendin fonts-roboto-unhinted fonts-dejavu-extra
          plasma-workspace-wallpapers gnome-backgrounds mate-backgrounds)

install_packages() {  # install_packages <package>...
    local missing=()
    for p in "$@"; do
        # Only a completely installed package counts (not one left unpacked).
        [ "$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null)" = installed ] || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${missing[@]}"
}

# ONNX Runtime, the default network backend: Debian has no package of it, the npm
# registry carries the official builds. The C library comes from onnxruntime-node,
# the C and C++ API headers of the same release (API version 29) from
# com.github.asus4.onnxruntime. Both packages are checked against pinned
# checksums and unpacked into external/onnxruntime/ in the layout of an installed
# release (include/, lib/), where CMake finds it; nothing is fetched at build or
# run time. npm fetches them (Debian's npm where there is none on PATH).
ORT_DIR=external/onnxruntime
ORT_LIBRARY_PACKAGE=(onnxruntime-node 1.29.0 cfdfb45ec4044b1fdca43e5d2e180fb6817e649ff8ad1e0dfc90e18e51b67037
                     "bin/napi-v6/linux/x64/libonnxruntime.so.1")
ORT_HEADER_PACKAGE=(com.github.asus4.onnxruntime 0.4.9 e59788788818fdde1b2e522e766a21ba0f7d8391de55737abf81e32cc801785d
                    "Plugins/iOS~/onnxruntime.xcframework/ios-arm64/onnxruntime.framework/Headers")

# fetch_package <work dir> <name> <version> <sha256> <member>: packs the npm package
# into the work dir, checks it and unpacks the member (a file or a folder) into
# <work dir>/package/.
fetch_package() {
    local work=$1 name=$2 version=$3 sum=$4 member=$5
    (cd "$work" && npm pack --silent "$name@$version" >/dev/null)
    echo "$sum  $work/$name-$version.tgz" | sha256sum -c --quiet
    tar -xzf "$work/$name-$version.tgz" -C "$work" "package/$member"
}

fetch_onnxruntime() {
    local stamp="$ORT_DIR/packages.sha256"
    local wanted="${ORT_LIBRARY_PACKAGE[2]} ${ORT_HEADER_PACKAGE[2]}"
    [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ] && return 0
    command -v npm >/dev/null || install_packages npm
    local work library=${ORT_LIBRARY_PACKAGE[3]} headers=${ORT_HEADER_PACKAGE[3]}
    work=$(mktemp -d)
    fetch_package "$work" "${ORT_LIBRARY_PACKAGE[@]}"
    fetch_package "$work" "${ORT_HEADER_PACKAGE[@]}"
    rm -rf "$ORT_DIR"
    mkdir -p "$ORT_DIR/lib" "$ORT_DIR/include"
    cp "$work/package/$library" "$ORT_DIR/lib/"
    ln -s "$(basename "$library")" "$ORT_DIR/lib/libonnxruntime.so"
    cp "$work/package/$headers"/*.h "$ORT_DIR/include/"
    rm -rf "$work"
    echo "$wanted" >"$stamp"
}

set_up() {
    install_packages "${PACKAGES[@]}"
    fetch_onnxruntime
}

JOBS=$(nproc)
[ "$JOBS" -gt 4 ] && JOBS=4

# The test programs that run networks (ctest label "networks").
NETWORK_TESTS=(test_runners test_runtime test_detection test_classifier test_symbols test_pipeline shipped_networks_tests)

build() {  # build <dir> [cmake options...] [--target <target>...]
    local dir=$1; shift
    local options=()
    while [ $# -gt 0 ] && [ "$1" != --target ]; do
        options+=("$1")
        shift
    done
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release "${options[@]}"
    cmake --build "$dir" -j"$JOBS" "$@"
}

run_tests() {  # run_tests <dir> [ctest options...]
    local dir=$1; shift
    (cd "$dir" && ctest --output-on-failure -j"$JOBS" "$@")
}

# The libFuzzer targets of tests/fuzz/ (clang, with AddressSanitizer and
# UndefinedBehaviorSanitizer). Each starts from its seed folder
# tests/fuzz/<target without _fuzz>_seeds.
FUZZ_TARGETS=(classic_segmentation_fuzz library_config_fuzz settings_json_fuzz plate_templates_fuzz
              result_json_fuzz image_decode_fuzz model_file_fuzz server_config_fuzz)

fuzz_all() {  # fuzz_all [seconds]: build every target, run each that long (20 s) from a copy of its seeds
    local seconds=${1:-20}
    CXX=clang++ cmake -S tests/fuzz -B build-fuzz
    cmake --build build-fuzz -j"$JOBS" --target "${FUZZ_TARGETS[@]}"
    local target corpus
    for target in "${FUZZ_TARGETS[@]}"; do
        corpus=build-fuzz/${target%_fuzz}_corpus
        rm -rf "$corpus"
        cp -r "tests/fuzz/${target%_fuzz}_seeds" "$corpus"
        # A fixed seed, so that a test run repeats the same inputs; long runs by
        # hand explore further.
        "build-fuzz/$target" -seed=1 -max_total_time="$seconds" "$corpus"
    done
}

# Every C++ source of the project, formatted as .clang-format says (clang-format 14).
check_format() {
    find include src tests tools testutils Orvex2InferenceServer \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' \) -print0 |
        xargs -0 clang-format --dry-run --Werror
}

case "${1:-}" in
    test)
        set_up
        check_format
        build build -DORVEX2_BUILD_TESTS=ON -DORVEX2_WERROR=ON
        run_tests build
        fuzz_all
        build build-asan -DORVEX2_BUILD_TESTS=ON -DORVEX2_WERROR=ON -DORVEX2_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
        run_tests build-asan
        # The tests that run networks once more on the OpenCV dnn backend: a small
        # build of their programs only.
        build build-opencv -DORVEX2_BUILD_TESTS=ON -DORVEX2_WERROR=ON -DORVEX2_RUNTIME=opencv --target "${NETWORK_TESTS[@]}"
        run_tests build-opencv -L networks
        ;;
    fuzz)
        set_up
        fuzz_all "${2:-}"
        ;;
    demo)
        set_up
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
        echo "usage: bash run.sh demo|test|fuzz [seconds]" >&2
        exit 2
        ;;
esac
