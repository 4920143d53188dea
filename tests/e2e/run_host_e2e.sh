#!/bin/sh
# Installs the library into a fresh prefix, builds the host program against that prefix alone
# (its headers and its shared library), starts an emulated camera on 127.0.0.1 and runs the host
# against it.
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

cmake --install "$build" --prefix "$work/prefix" >/dev/null
"$compiler" -std=c++17 "$@" -I"$work/prefix/include" "$source/tests/e2e/HostProgram.cpp" \
    -L"$work/prefix/lib" -lqvapi -Wl,-rpath,"$work/prefix/lib" -o "$work/qvapi_host"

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

mkdir -p "$work/home"
HOME="$work/home" "$work/qvapi_host" "$port" "$width" "$height"
