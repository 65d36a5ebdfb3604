#!/usr/bin/env bash
# Builds Lumo Desktop and runs it against the local dev backend (lumo-devserver on a loopback port).
# The app is built with that address as its build-time base URL. Extra arguments go to the app.
#   LUMO_DEV_PORT   port for the dev backend (default 47180)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

port="${LUMO_DEV_PORT:-47180}"
build=build-dev
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMO_BUILD_TESTS=OFF \
  -DLUMO_BUILD_BASE_URL="http://127.0.0.1:${port}"
cmake --build "$build"

"$build/devserver/lumo-devserver" --port "$port" &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true' EXIT

# Wait until the backend accepts connections.
for _ in $(seq 1 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/${port}") 2>/dev/null && break
  kill -0 "$server" 2>/dev/null || { echo "lumo-devserver did not start (port $port taken? set LUMO_DEV_PORT)" >&2; exit 1; }
  sleep 0.1
done

"$build/LumoDesktop" "$@"
