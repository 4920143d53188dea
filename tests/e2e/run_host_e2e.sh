#!/bin/sh
# Installs the library into a fresh prefix and builds the host program against that prefix alone
# (its headers and its shared library) in the two ways a host's build finds it: through the CMake
# package and through pkg-config. Then starts an emulated camera on 127.0.0.1 and runs each of the
# two host programs against it. Then runs the host while another socket holds a local port that
# the gateway binds (the discovery port 3001; 3002, the first camera's own): the host must report
# the failure as the README says a host sees it and end with status 1, not crash, and the logs
# must hold the cause where the README says.
#   run_host_e2e.sh <build dir> <source dir> <emulated camera program> <c++ compiler> [compiler flags...]
set -eu
build=$1
source=$2
camera=$3
compiler=$4
shift 4

work=$(mktemp -d)
# Stops the camera and the port holder only once they have been started: "kill 0" would stop the
# whole process group, the test runner included.
trap 'exec 3>&- 4>&- 2>/dev/null; for pid in ${camera_pid:-} ${holder_pid:-}; do kill "$pid" 2>/dev/null; done; rm -rf "$work"' EXIT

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

# Holds UDP port $1 on every local address, as another program would, until release_port.
mkfifo "$work/holder-in"
hold_port() {
    python3 -c '
import socket, sys
held = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
held.bind(("0.0.0.0", int(sys.argv[1])))
print("held", flush=True)
sys.stdin.read()
' "$1" < "$work/holder-in" > "$work/holder-out" &
    holder_pid=$!
    exec 4> "$work/holder-in"  # the port is held until this closes
    for _ in $(seq 100); do
        [ -s "$work/holder-out" ] && return 0
        kill -0 "$holder_pid" 2>/dev/null || break
        sleep 0.1
    done
    echo "could not hold UDP port $1"
    exit 1
}

release_port() {
    exec 4>&-
    wait "$holder_pid" || true
    holder_pid=
    : > "$work/holder-out"
}

# Runs the host with UDP port $1 held; it must end with status 1 after reporting "FAILED: $2".
# Its home folder is then $home.
run_with_port_held() {
    echo "== host with UDP port $1 held by another socket"
    home="$work/home-held-$1"
    mkdir -p "$home"
    hold_port "$1"
    status=0
    HOME="$home" "$work/host-cmake/qvapi_host" "$port" "$width" "$height" > "$work/host-output" 2>&1 || status=$?
    release_port
    cat "$work/host-output"
    if grep -qE 'Sanitizer|runtime error:' "$work/host-output"; then
        echo "the host met a fault instead of reporting the failure"
        exit 1
    fi
    [ "$status" -eq 1 ] || { echo "the host ended with status $status, not 1"; exit 1; }
    grep -qF "FAILED: $2" "$work/host-output" || { echo "the host did not report: $2"; exit 1; }
}

# The log $1 under the host's home folder holds the text $2.
expect_logged() {
    grep -qF "$2" "$home/$1" 2>/dev/null || { echo "$1 does not hold: $2"; exit 1; }
}

gateway_log=.qvapi/logs/LOG.xml
camera_log=.qvapi/logslogs/LOG.xml  # until initFitsDebugSettings() gives each camera a folder

run_with_port_held 3001 "no camera answered on 127.0.0.1:$port, the gateway's LOG.xml says why"
expect_logged "$gateway_log" "Could not open UDP port 3001: bind: Address already in use"

run_with_port_held 3002 "sensor 0 of 1 is missing: the camera's initialisation failed, its LOG.xml says why"
expect_logged "$gateway_log" "Could not open UDP port 3002: bind: Address already in use"
expect_logged "$camera_log" "Failed to initialize camera"
