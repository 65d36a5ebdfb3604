#!/usr/bin/env bash
# Builds the benchmarks optimised (build-bench) and runs them inside a private network namespace
# with only loopback up, so ICE never touches another interface:
#   lumo-bench-rtc   the WebRTC engine alone; extra arguments go to it (e.g. --frames 900 --megabytes 128,
#                    or --leaks 10,40: what 10 ended shares and 40 resumes leave behind)
#   lumo-bench-road  a whole viewer session (host and viewer in one process) on Xvfb 1920x1080x24;
#                    its arguments come from LUMO_BENCH_ROAD_ARGS (e.g. "--paint-samples 200"); "--busy" adds a
#                    busy picture (150 random rectangles at 30 fps, 600x400) and "--cap 4mbit", "--loss 3",
#                    "--blackout 2" shape lo inside the namespace (tc tbf, nftables), e.g.
#                    LUMO_BENCH=road LUMO_BENCH_ROAD_ARGS="--busy --cap 4mbit" scripts/bench.sh
#   lumo-bench-start the start-up of a share, stage by stage (consent -> approval at the viewer, "Paylas" ->
#                    first picture), for the first share of fresh processes and for later shares, on Xvfb
#                    1920x1080x24; its arguments come from LUMO_BENCH_START_ARGS (e.g. "--fresh 9 --runs 12")
#   lumo-bench-toast thousands of toasts in one window (offscreen): stall, live toasts, memory
#   lumo-bench-input-flood  a viewer's wheel flood on the host's input path, injected through XTest on
#                    Xvfb; its arguments come from LUMO_BENCH_FLOOD_ARGS (e.g. "--rate 9000 --seconds 10")
#   lumo-bench-clipboard  clipboard text between two peer links, read from the X11 clipboard on Xvfb:
#                    the poll tick's cost and the time to the other side's clipboard
#   lumo-bench-files one 80 MiB file host -> viewer over the "files" channel: throughput, CPU per MiB
#                    and the process's peak memory growth; its arguments come from LUMO_BENCH_FILES_ARGS
#                    ("--video": a 1080p30 picture streams meanwhile and its latency is compared)
#   lumo-bench-shell-start  the main window's start on Xvfb with a signed-in account: process start ->
#                    splash painted, and the idle shell's resident memory (own config folder)
#   lumo-bench-dashboard  the dashboard page (offscreen) against the dev backend: page opened -> first
#                    chart paint, and resident memory over 100 refresh cycles
#   lumo-bench-detach  a live session moved into a detached window (a child process) and back on Xvfb:
#                    time to the first picture on each side; arguments from LUMO_BENCH_DETACH_ARGS
#   lumo-bench-path-watch  an idle viewer as the host's path watch judges it: four sessions at once, each
#                    in a namespace of its own (our viewer and a receiver at the engine's default report
#                    interval, on a still and a changing screen), LUMO_BENCH_PATH_SECONDS idle (default 120)
#                    each, counting false losses; then LUMO_BENCH_PATH_DEATHS (default 5) path deaths on one
#                    of them (UDP and all TCP but the signaling dropped by tc): input release and loss-shown times
#   lumo-bench-memory  what the real application keeps after its sessions end, on Xvfb: a host instance
#                    through 50 shares and 40 resumes, a viewer instance through tabs opened and closed
#                    (resident memory, heap in use and kept free, threads, descriptors); arguments from
#                    LUMO_BENCH_MEMORY_ARGS (e.g. "--only viewer --tabs 8 --rounds 3")
#   lumo-bench-start-view  the workspace's idle start view with 0 to 20 saved-client cards on Xvfb: CPU
#                    as a share of one core
#   lumo-bench-screens  screenshots of every signed-in page and the main dialogs, light and dark, at
#                    1600x1000 and 900x700, against the dev backend on Xvfb; PNGs into
#                    LUMO_BENCH_SCREENS_DIR (default build-bench/screens)
# LUMO_BENCH=rtc, road, start, toast, flood, clipboard, files, shell, detach, dashboard, path, memory, start-view
# or screens runs only that one. They print figures and their goals; they do
# not pass or fail on them.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-bench
which=${LUMO_BENCH:-all}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMO_BUILD_TESTS=OFF
cmake --build "$build" --target lumo-bench-rtc lumo-bench-road lumo-bench-toast lumo-bench-input-flood \
  lumo-bench-clipboard lumo-bench-files lumo-bench-shell-start lumo-bench-detach lumo-bench-dashboard lumo-bench-start \
  lumo-bench-path-watch lumo-bench-memory lumo-bench-start-view lumo-bench-screens

netns=(unshare --net)
[ "$(id -u)" -eq 0 ] || netns=(unshare --net --map-root-user)
echo "Machine: $(nproc) cores, $(uname -m)"
if [ "$which" = all ] || [ "$which" = rtc ]; then
  "${netns[@]}" sh -c 'ip link set lo up && exec "$0" "$@"' "$build/bench/lumo-bench-rtc" "$@"
fi
if [ "$which" = all ] || [ "$which" = road ]; then
  # Word splitting of the arguments is wanted here.
  # shellcheck disable=SC2086
  "${netns[@]}" sh -c 'ip link set lo up && exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$@"' \
    "$build/bench/lumo-bench-road" ${LUMO_BENCH_ROAD_ARGS:-}
fi
if [ "$which" = all ] || [ "$which" = start ]; then
  # shellcheck disable=SC2086
  "${netns[@]}" sh -c 'ip link set lo up && exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$@"' \
    "$build/bench/lumo-bench-start" ${LUMO_BENCH_START_ARGS:-}
fi
if [ "$which" = all ] || [ "$which" = toast ]; then
  QT_QPA_PLATFORM=offscreen "$build/bench/lumo-bench-toast"
fi
if [ "$which" = all ] || [ "$which" = flood ]; then
  # shellcheck disable=SC2086
  "${netns[@]}" sh -c 'ip link set lo up && exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$@"' \
    "$build/bench/lumo-bench-input-flood" ${LUMO_BENCH_FLOOD_ARGS:-}
fi
if [ "$which" = all ] || [ "$which" = clipboard ]; then
  "${netns[@]}" sh -c 'ip link set lo up && exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0"' \
    "$build/bench/lumo-bench-clipboard"
fi
if [ "$which" = all ] || [ "$which" = files ]; then
  # shellcheck disable=SC2086
  "${netns[@]}" sh -c 'ip link set lo up && exec "$0" "$@"' "$build/bench/lumo-bench-files" ${LUMO_BENCH_FILES_ARGS:-}
fi
if [ "$which" = all ] || [ "$which" = shell ]; then
  config=$(mktemp -d)
  XDG_CONFIG_HOME=$config "${netns[@]}" sh -c 'ip link set lo up && exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0"' \
    "$build/bench/lumo-bench-shell-start"
  rm -rf "$config"
fi
if [ "$which" = all ] || [ "$which" = dashboard ]; then
  QT_QPA_PLATFORM=offscreen "${netns[@]}" sh -c 'ip link set lo up && exec "$0"' "$build/bench/lumo-bench-dashboard"
fi
if [ "$which" = all ] || [ "$which" = detach ]; then
  # shellcheck disable=SC2086
  "${netns[@]}" sh -c 'ip link set lo up && exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$@"' \
    "$build/bench/lumo-bench-detach" ${LUMO_BENCH_DETACH_ARGS:-}
fi
if [ "$which" = all ] || [ "$which" = path ]; then
  seconds=${LUMO_BENCH_PATH_SECONDS:-120}
  out=$(mktemp -d)
  pids=()
  for viewer in ours default; do
    for screen in still changing; do
      deaths=0
      [ "$viewer-$screen" = ours-changing ] && deaths=${LUMO_BENCH_PATH_DEATHS:-5}
      "${netns[@]}" sh -c 'ip link set lo up && exec "$0" "$@"' "$build/bench/lumo-bench-path-watch" \
        --seconds "$seconds" --viewer "$viewer" --screen "$screen" --deaths "$deaths" >"$out/$viewer-$screen" 2>&1 &
      pids+=($!)
    done
  done
  status=0
  for pid in "${pids[@]}"; do wait "$pid" || status=1; done
  cat "$out"/ours-still "$out"/ours-changing "$out"/default-still "$out"/default-changing
  rm -rf "$out"
  [ "$status" -eq 0 ]
fi
if [ "$which" = all ] || [ "$which" = memory ]; then
  # shellcheck disable=SC2086
  "${netns[@]}" sh -c 'ip link set lo up && exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$@"' \
    "$build/bench/lumo-bench-memory" ${LUMO_BENCH_MEMORY_ARGS:-}
fi
if [ "$which" = all ] || [ "$which" = start-view ]; then
  "${netns[@]}" sh -c 'ip link set lo up && exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0"' \
    "$build/bench/lumo-bench-start-view"
fi
if [ "$which" = all ] || [ "$which" = screens ]; then
  screens=${LUMO_BENCH_SCREENS_DIR:-$build/screens}
  mkdir -p "$screens"
  "${netns[@]}" sh -c 'ip link set lo up && exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$@"' \
    "$build/bench/lumo-bench-screens" "$screens"
fi
