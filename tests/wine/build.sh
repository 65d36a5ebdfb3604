#!/usr/bin/env bash
# Builds one small static Windows test executable per seam from the unchanged product sources, with
# mingw-w64 (through ccache when there is one). Static, so wine needs no mingw runtime DLLs.
# Usage: tests/wine/build.sh <output folder>; WINE_TEST_JOBS limits the parallel compilers (default: cores).
set -euo pipefail
cd "$(dirname "$0")/../.."

out=${1:?usage: tests/wine/build.sh <output folder>}
mkdir -p "$out/obj"
out=$(cd "$out" && pwd)

compiler=x86_64-w64-mingw32-g++-posix
command -v "$compiler" >/dev/null || compiler=x86_64-w64-mingw32-g++
launcher=()
command -v ccache >/dev/null && launcher=(ccache)
flags=(-std=c++20 -O1 -Wall -Wextra -Werror -Isrc -Itests/wine -DUNICODE -D_UNICODE)
jobs=${WINE_TEST_JOBS:-$(nproc)}

# executable (tests/wine/<name>.cpp) | product sources | libraries
table=(
  "tst_dpapi_byte_protector|src/platform/token_vault/win/dpapi_byte_protector.cpp|-lcrypt32"
  "tst_win32_user32_input|src/platform/input/win/win32_user32_input.cpp|-luser32 -lgdi32"
  "tst_win_capture_backend|src/platform/capture/win/win_capture_backend.cpp|-luser32 -lgdi32"
  "helper_capture_windows||-luser32 -lgdi32"
  "tst_shell_notifier|src/platform/notifications/win/shell_notifier.cpp|-luser32 -lgdi32 -lshell32"
  "tst_stack_trace|src/platform/stack_trace/win/stack_trace.cpp|"
  "tst_win32_text_clipboard|src/platform/clipboard/win/win32_text_clipboard.cpp|-luser32"
  "tst_shell_folder_picker|src/platform/folder_picker/win/shell_folder_picker.cpp|-lole32 -lshell32 -luuid"
  "tst_win_installer_shell|src/platform/installer/win/win_installer_shell.cpp src/platform/installer/installer_shell.cpp|-lwintrust -lcrypt32 -lshell32"
)

objectOf() { echo "$out/obj/$(echo "$1" | tr '/' '_').o"; }

status=0
running=0
compile() {
  if [ "$running" -ge "$jobs" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
  "${launcher[@]}" "$compiler" "${flags[@]}" -c "$1" -o "$(objectOf "$1")" &
  running=$((running + 1))
}

declare -A seen=()
for row in "${table[@]}"; do
  IFS='|' read -r name sources _ <<<"$row"
  for source in "tests/wine/$name.cpp" $sources; do
    if [ -z "${seen[$source]:-}" ]; then
      seen[$source]=1
      compile "$source"
    fi
  done
done
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
[ "$status" -eq 0 ] || exit 1

for row in "${table[@]}"; do
  IFS='|' read -r name sources libs <<<"$row"
  objects=("$(objectOf "tests/wine/$name.cpp")")
  for source in $sources; do
    objects+=("$(objectOf "$source")")
  done
  # shellcheck disable=SC2086 # a word list
  "$compiler" -static -o "$out/$name.exe" "${objects[@]}" $libs
done
