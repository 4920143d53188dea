#!/bin/sh
# Runs the library's console program in a fresh home folder and compares what it prints, byte for
# byte, with its banner: six lines, the gateway opened between the third and the fourth.
#   run_console.sh <console program>
set -eu
console=$1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

rule="==============================="
printf '%s\n' "$rule" " Halvex API Ostra v1.0 test suite " "$rule" "$rule" " Testing Complete!             " "$rule" \
    > "$work/expected"
mkdir -p "$work/home"
HOME="$work/home" "$console" > "$work/printed"
cmp "$work/expected" "$work/printed"
[ -d "$work/home/.qvapi/logs" ] || { echo "the console did not open the gateway"; exit 1; }
