#!/bin/sh
# Installs the library into a fresh prefix and builds the host program against that prefix alone
# (its headers and its shared library) in the two ways a host's build finds it: through the CMake
# package and through pkg-config. Then starts an emulated camera on 127.0.0.1 and runs each of the
# two host programs against it.
#   run_host_e2e.sh <build dir> <source dir> <emulated camera program> <c++ compiler> [compiler flags...]
set -eu
build=$1
source=$2
camera=$3
compiler=$4
shift 4

work=$(mktemp -d)
# Stops the camera only once it has been started: "kill 0" would stop the whole process group,
# the test runner included.
trap 'exec 3>&- 2>/dev/null; [ -z "${camera_pid:-}" ] || kill "$camera_pid" 2>/dev/null; rm -rf "$work"' EXIT

# Runs a command with its output kept back unless it fails.
quietly() {
    "$@" > "$work/output" 2>&1 || { cat "$work/output"; return 1; }
}

prefix="$work/prefix"
quietly cmake --install "$build" --prefix "$prefix"
# Wherever the install put the library (lib, lib64, lib/<multiarch>).
library=$(find "$prefix" -name libqvapi.so | head -n 1)
[ -n "$library" ] || { echo "the install holds no libqvapi.so"; exit 1; }
library=$(dirname "$library")

# A host's CMake project: find_package(qvapi CONFIG REQUIRED) and the imported target.
quietly cmake -S "$source/tests/e2e/host" -B "$work/host-cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_CXX_FLAGS="$*"
quietly cmake --build "$work/host-cmake"
# A host's plain build line: pkg-config, shown only this prefix's qvapi.pc.
pkg=$(PKG_CONFIG_LIBDIR="$library/pkgconfig" pkg-config --cflags --libs qvapi)
# shellcheck disable=SC2086  # $pkg holds several options
quietly "$compiler" -std=c++17 "$@" "$source/tests/e2e/HostProgram.cpp" $pkg -Wl,-rpath,"$library" \
    -o "$work/qvapi_host_pkgconfig"

width=64
height=48
mkfifo "$work/camera-in"
"$camera" "$width" "$height" < "$work/camera-in" > "$work/camera-port" &
camera_pid=$!
exec 3> "$work/camera-in"  # the camera runs until this closes
for _ in $(seq 100); do
    [ -s "$work/camera-port" ] && break
    sleep 0.1
done
port=$(head -n 1 "$work/camera-port")
[ -n "$port" ] || { echo "the emulated camera did not start"; exit 1; }

for host in host-cmake/qvapi_host qvapi_host_pkgconfig; do
    echo "== $host"
    mkdir -p "$work/home-$(basename "$host")"
    HOME="$work/home-$(basename "$host")" "$work/$host" "$port" "$width" "$height"
done
