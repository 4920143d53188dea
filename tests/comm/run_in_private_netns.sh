#!/bin/sh
# Runs a test program inside a new, private network namespace whose only interface is loopback,
# with the limited broadcast address routed to it: a broadcast sent there reaches nothing but the
# test's own sockets, and a fixed port bound there clashes with no other program on the machine.
#   run_in_private_netns.sh [--else-here] <program> [arguments...]
# Where no such namespace can be made, the program is not run and the script exits 77 (skipped),
# as a broadcasting test must; with --else-here the program runs in the machine's own network
# instead, as a test that only binds fixed loopback ports can.
else_here=false
if [ "${1:-}" = "--else-here" ]; then
    else_here=true
    shift
fi
program="$1"
shift
setup='ip link set lo up && ip route add 255.255.255.255/32 dev lo src 127.0.0.1'
for enter in "unshare -n" "unshare -r -n"; do
    # Tried in a namespace of its own first, so that a failing setup leaves the choice open.
    if $enter sh -c "$setup" 2>/dev/null; then
        exec $enter sh -c "$setup"' || { echo "SKIP: cannot configure loopback in the namespace"; exit 77; }
QV_PRIVATE_NETNS=1 exec "$0" "$@"' "$program" "$@"
    fi
done
if $else_here; then
    # On stderr: test discovery reads the program's standard output.
    echo "NOTE: no private network namespace here (unshare -n); running in the machine's own" >&2
    exec "$program" "$@"
fi
echo "SKIP: cannot create a private network namespace here (unshare -n)"
exit 77
