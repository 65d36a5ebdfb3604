#!/usr/bin/env bash
# Builds the benchmarks optimised (build-bench) and runs the WebRTC engine benchmark inside a private
# network namespace with only loopback up, so ICE never touches another interface. It prints figures
# and their goals; it does not pass or fail on them. Extra arguments go to the benchmark
# (e.g. --frames 900 --megabytes 128).
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMO_BUILD_TESTS=OFF
cmake --build "$build" --target lumo-bench-rtc

netns=(unshare --net)
[ "$(id -u)" -eq 0 ] || netns=(unshare --net --map-root-user)
echo "Machine: $(nproc) cores, $(uname -m)"
"${netns[@]}" sh -c 'ip link set lo up && exec "$0" "$@"' "$build/bench/lumo-bench-rtc" "$@"
