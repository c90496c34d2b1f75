#!/bin/sh
# Runs a test program on a private D-Bus session with a keyring of its own,
# unlocked, in a throw-away home folder; the keyring daemon ends with it.
exec dbus-run-session -- sh -c '
  HOME="$(mktemp -d)"; export HOME
  XDG_DATA_HOME="$HOME/.local/share"; export XDG_DATA_HOME
  eval "$(printf keyring-test | gnome-keyring-daemon --unlock --components=secrets)"
  "$@"; status=$?
  daemon=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets 2>/dev/null |
    sed -n "s/.*uint32 //p")
  [ -n "$daemon" ] && kill "$daemon" && sleep 0.2
  rm -rf "$HOME"
  exit $status' with-keyring "$@"
