#!/bin/sh
# The tray button with a display and no StatusNotifierWatcher on the bus: a
# GTK status icon, which ends cleanly on SIGTERM.
# Usage: tray_gtk_test.sh UMTRAY (run under xvfb-run)
set -u
command -v dbus-run-session >/dev/null || { echo "no dbus-run-session: skipped"; exit 0; }
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
export XDG_STATE_HOME="$work/state" XDG_CONFIG_HOME="$work/config" NO_AT_BRIDGE=1
dbus-run-session -- sh -c '
  log="$XDG_STATE_HOME/quorinth/umtray.log"
  "$0" & tray=$!
  i=0
  while ! grep -q "^Button" "$log" 2>/dev/null; do
    i=$((i+1)); [ $i -gt 1200 ] && { echo "FAIL: no button"; kill $tray; exit 1; }; sleep 0.05
  done
  kill $tray
  wait $tray || { echo "FAIL: umtray ended with $?"; exit 1; }
  grep -qx "Button GTK status icon" "$log" || { echo "FAIL: not a status icon"; cat "$log"; exit 1; }
  echo ok
' "$1"
