#!/bin/sh
# Runs a test program inside a new, private network namespace whose only interface is loopback,
# with the limited broadcast address routed to it: a broadcast sent there reaches nothing but the
# test's own sockets. Exits 77 (skipped) when such a namespace cannot be made on this machine.
program="$1"
shift
setup='ip link set lo up && ip route add 255.255.255.255/32 dev lo src 127.0.0.1'
for enter in "unshare -n" "unshare -r -n"; do
    if $enter true 2>/dev/null; then
        exec $enter sh -c "$setup"' || { echo "SKIP: cannot configure loopback in the namespace"; exit 77; }
QV_PRIVATE_NETNS=1 exec "$0" "$@"' "$program" "$@"
    fi
done
echo "SKIP: cannot create a private network namespace here (unshare -n)"
exit 77
