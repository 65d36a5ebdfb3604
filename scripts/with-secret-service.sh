#!/usr/bin/env bash
# Runs a command against a real desktop secret service in a private D-Bus session with a throwaway
# keyring, so secret-store code is exercised for real without touching the user's own keyring.
#   scripts/with-secret-service.sh <command> [args...]
set -euo pipefail

if [ -z "${LUMO_IN_PRIVATE_BUS:-}" ]; then
  export LUMO_IN_PRIVATE_BUS=1
  exec dbus-run-session -- "$0" "$@"
fi

home=$(mktemp -d)
trap 'kill "${GNOME_KEYRING_PID:-}" 2>/dev/null || true; rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config"
mkdir -p "$XDG_DATA_HOME/keyrings"
# --unlock creates the default keyring with this password and unlocks it.
eval "$(printf 'lumo-test\n' | gnome-keyring-daemon --unlock --components=secrets)"
export GNOME_KEYRING_CONTROL GNOME_KEYRING_PID
"$@"
