#!/usr/bin/env bash
# Builds one small static Windows test executable per seam from the unchanged product sources, with
# mingw-w64. Usage: tests/wine/build.sh <output folder>. Static, so wine needs no mingw runtime DLLs.
set -euo pipefail
cd "$(dirname "$0")/../.."

out=${1:?usage: tests/wine/build.sh <output folder>}
mkdir -p "$out"

compiler=x86_64-w64-mingw32-g++-posix
command -v "$compiler" >/dev/null || compiler=x86_64-w64-mingw32-g++
flags=(-std=c++20 -O1 -g0 -Wall -Wextra -Werror -Isrc -Itests/wine -DUNICODE -D_UNICODE -static)

# executable | product sources | libraries
table=(
  "tst_dpapi_byte_protector|src/platform/token_vault/win/dpapi_byte_protector.cpp|-lcrypt32"
  "tst_win32_user32_input|src/platform/input/win/win32_user32_input.cpp|-luser32 -lgdi32"
  "tst_win_capture_backend|src/platform/capture/win/win_capture_backend.cpp|-luser32 -lgdi32"
  "helper_capture_windows||-luser32 -lgdi32"
  "tst_shell_notifier|src/platform/notifications/win/shell_notifier.cpp|-luser32 -lgdi32 -lshell32"
  "tst_stack_trace|src/platform/stack_trace/win/stack_trace.cpp|"
  "tst_win32_text_clipboard|src/platform/clipboard/win/win32_text_clipboard.cpp|-luser32"
  "tst_shell_folder_picker|src/platform/folder_picker/win/shell_folder_picker.cpp|-lole32 -lshell32 -luuid"
)

pids=()
for row in "${table[@]}"; do
  IFS='|' read -r name sources libs <<<"$row"
  # shellcheck disable=SC2086 # the sources and libraries are word lists
  "$compiler" "${flags[@]}" -o "$out/$name.exe" "tests/wine/$name.cpp" $sources $libs &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do
  wait "$pid" || status=1
done
exit $status
