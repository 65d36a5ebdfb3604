#!/usr/bin/env bash
# Builds everything and runs every test: format, layer and Windows-source checks, unit and widget tests
# (offscreen), secret-service tests (private D-Bus session), end-to-end tests (Xvfb), the Windows seams
# under wine (Xvfb) and WebRTC tests (private network namespace with only loopback).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/install-deps.sh

build=build
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug
cmake --build "$build"

scripts/check-format.sh
scripts/check-layers.sh
scripts/check-windows-sources.sh

jobs=$(nproc)
cd "$build"
has_tests() { ctest -N -L "^$1\$" | grep -q 'Total Tests: [1-9]'; }

ctest --output-on-failure -j"$jobs" -L 'unit|widget|keyring'

if has_tests e2e; then
  xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure -L "^e2e$"
fi

xvfb-run -a -s "-screen 0 1920x1080x24" "$root/tests/wine/run.sh" wine

netns=(unshare --net)
[ "$(id -u)" -eq 0 ] || netns=(unshare --net --map-root-user)
if has_tests rtc; then
  "${netns[@]}" sh -c 'ip link set lo up && ctest --output-on-failure -L "^rtc$"'
fi

if has_tests e2e-rtc; then
  "${netns[@]}" sh -c 'ip link set lo up && xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure -L e2e-rtc'
fi
echo "All tests passed."
