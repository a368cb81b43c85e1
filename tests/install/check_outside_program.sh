#!/bin/sh
# Builds the outside program against an installed prefix the way another project
# would, through the CMake package (find_package) or through pkg-config, runs it
# on a sample with the installed configuration and networks, and checks that it
# reads the sample's text.
#   check_outside_program.sh find_package|pkg-config <prefix> <library dir> <work dir>
#                            <compiler> <extra flags> <image> <country> <text>
set -eu
how=$1 prefix=$2 libdir=$3 work=$4 cxx=$5 flags=$6 image=$7 country=$8 text=$9
source_dir=$(cd "$(dirname "$0")/outside" && pwd)
rm -rf "$work"
mkdir -p "$work"
case $how in
    find_package)
        cmake -S "$source_dir" -B "$work" -DCMAKE_PREFIX_PATH="$prefix" \
              -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$flags"
        cmake --build "$work"
        ;;
    pkg-config)
        export PKG_CONFIG_PATH="$libdir/pkgconfig"
        "$cxx" -std=c++17 $flags "$source_dir/OutsideProgram.cpp" -o "$work/outside_program" \
               $(pkg-config --cflags --libs orvex2) -Wl,-rpath,"$(pkg-config --variable=libdir orvex2)"
        ;;
    *)
        echo "unknown way of building: $how" >&2
        exit 2
        ;;
esac
read=$("$work/outside_program" "$prefix/share/orvex2/config.json" "$image" "$country")
echo "read: $read"
echo "$read" | grep -qx "$text"
