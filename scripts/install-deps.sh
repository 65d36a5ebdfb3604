#!/usr/bin/env bash
# Installs every Debian 12 package that the build, the tests and the dev run need. Safe to run again.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang-format lld
  # Qt 6.4 and the libraries the app links
  qt6-base-dev qt6-base-dev-tools qt6-websockets-dev qt6-httpserver-dev qt6-charts-dev libqt6opengl6-dev
  qcoro-qt6-dev nlohmann-json3-dev qtkeychain-qt6-dev libsecret-1-dev
  # Qt's own texts (file dialogs) in Turkish: qtbase_tr.qm
  qt6-translations-l10n
  # WebRTC engine: GStreamer webrtcbin with libnice, H.264 (x264) and VP8 codecs, X11 capture
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstreamer-plugins-bad1.0-dev libnice-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-plugins-ugly
  gstreamer1.0-nice gstreamer1.0-x gstreamer1.0-tools gstreamer1.0-plugins-base-apps gstreamer1.0-libav
  # host side on X11: screens (RandR), window list and thumbnails (Xlib), input (XTest), pointer (XFixes)
  libx11-dev libxrandr-dev libxtst-dev libxfixes-dev
  # the Windows sources under src/platform/ are compiled with mingw-w64 so they can't rot
  g++-mingw-w64-x86-64
  # ... and their tests run under wine (tests/wine/)
  wine64
  # tests: X server for end-to-end runs, a secret service on a private D-Bus session, fonts for widgets
  xvfb xauth x11-utils dbus dbus-bin gnome-keyring fonts-dejavu-core iproute2 util-linux
  # a small EWMH window manager, so the frame's end-to-end test sees real maximise/minimise
  openbox
  # a TURN relay for the engine's relay tests
  coturn
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
