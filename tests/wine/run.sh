#!/usr/bin/env bash
# Builds the Windows seam tests (tests/wine/build.sh) and runs each under wine64 in a fresh prefix on
# the caller's X display (Xvfb in CI). Every case prints PASS or FAIL; an executable that ends badly
# without saying why counts as one failure. Usage: tests/wine/run.sh <output folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:?usage: tests/wine/run.sh <output folder>}
# Absolute, since build.sh works from the repository's root and this script from the caller's folder.
mkdir -p "$out"
out=$(cd "$out" && pwd)

"$here/build.sh" "$out"

# Debian installs the loader outside PATH.
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
[ -x "$wine" ] || wine=$(command -v wine64 || true)
[ -x "$wineserver" ] || wineserver=$(command -v wineserver || true)
if [ -z "$wine" ] || [ -z "$wineserver" ]; then
  echo "tests/wine/run.sh needs wine64 (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
if [ -z "${DISPLAY:-}" ]; then
  echo "tests/wine/run.sh needs an X display (run it under xvfb-run)" >&2
  exit 1
fi

scratch=$(mktemp -d)
export WINEPREFIX=$scratch/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
cleanup() {
  "$wineserver" -k 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

# The missing 32-bit half makes wineboot complain about syswow64; that is harmless here.
"$wine" wineboot -i >/dev/null 2>&1
# Without a window manager wine waits for one each time a window is hidden: keep its windows unmanaged.
"$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
"$wineserver" -w

screen=$(xdpyinfo | awk '/dimensions:/ && !seen { print $2; seen = 1 }')
export LUMO_WINE_SCREEN=$screen

passed=0
failed=0
for exe in "$out"/tst_*.exe; do
  name=$(basename "$exe" .exe)
  status=0
  # The limit only stops a hang; wine writes CRLF.
  timeout 300 "$wine" "$exe" >"$scratch/$name.out" 2>"$scratch/$name.err" || status=$?
  tr -d '\r' <"$scratch/$name.out" >"$scratch/$name.txt"
  cat "$scratch/$name.txt"
  passes=$(grep -c '^PASS ' "$scratch/$name.txt" || true)
  failures=$({ grep '^FAIL ' "$scratch/$name.txt" || true; } | sed 's/: .*//' | sort -u | wc -l)
  if [ "$status" -ne 0 ] && [ "$failures" -eq 0 ]; then
    echo "FAIL $name: exited with status $status"
    failures=1
  fi
  if [ "$failures" -ne 0 ]; then
    tr -d '\r' <"$scratch/$name.err" | grep -v 'syswow64' | tail -n 20 >&2 || true
  fi
  passed=$((passed + passes))
  failed=$((failed + failures))
done

echo "Windows seams under wine: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
