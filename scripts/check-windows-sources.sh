#!/usr/bin/env bash
# Compiles every Windows-only source under src/platform/ (*/win/ and the *_win.cpp factories) with
# mingw-w64, so Windows code can't rot while the product is built and tested on Linux. Those files
# use only the C++ standard library and Win32, by design.
set -euo pipefail
cd "$(dirname "$0")/.."

compiler=x86_64-w64-mingw32-g++-posix
command -v "$compiler" >/dev/null || compiler=x86_64-w64-mingw32-g++
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

status=0
count=0
while IFS= read -r -d '' source; do
  count=$((count + 1))
  if ! "$compiler" -std=c++20 -Wall -Wextra -Werror -Isrc -DUNICODE -D_UNICODE -c "$source" -o "$out/$count.o"; then
    echo "Windows source does not compile: $source" >&2
    status=1
  fi
done < <(find src/platform \( -path '*/win/*.cpp' -o -name '*_win.cpp' \) -print0 | sort -z)

echo "Windows sources compiled with mingw-w64: $count"
exit $status
