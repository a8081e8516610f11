#!/usr/bin/env bash
# One shaped-link profile of the WAN rows, run by scripts/bench.sh inside a network namespace
# of its own (unshare -n), so that nothing it does reaches a real network: its loopback gets
# a 1,500-byte MTU, and the packets the delaying proxy sends towards the clients (source port
# PROXY_PORT) pass a token bucket at RATE_MBIT. Only that leg is shaped: each byte also
# crosses loopback between nginx and the proxy, and a token bucket for the whole device would
# count it twice.
#
# Usage (as root, inside the namespace): wan.sh BENCHMARK RUNS RATE_MBIT ONE_WAY_DELAY_MS PROXY_PORT
set -euo pipefail

[ $# -eq 5 ] || { echo "usage: wan.sh BENCHMARK RUNS RATE_MBIT ONE_WAY_DELAY_MS PROXY_PORT" >&2; exit 2; }
benchmark=$1 runs=$2 rate=$3 delay=$4 proxy_port=$5
here=$(cd "$(dirname "$0")" && pwd)

ip link set lo up
ip link set lo mtu 1500
# Unclassified packets (HTB's default 0) pass unshaped.
tc qdisc add dev lo root handle 1: htb
tc class add dev lo parent 1: classid 1:10 htb rate 10gbit 2> /dev/null
# The bucket holds what the link sends in about 2 ms, at least a few packets.
burst=$(( rate * 1000000 / 8 / 500 > 8000 ? rate * 1000000 / 8 / 500 : 8000 ))
tc qdisc add dev lo parent 1:10 handle 10: tbf rate "${rate}mbit" burst "$burst" latency 400ms
tc filter add dev lo parent 1: protocol ip prio 1 u32 match ip sport "$proxy_port" 0xffff flowid 1:10
exec "$benchmark" "$runs" "$rate" "$delay" "$proxy_port" "$here/delay_proxy.py"
