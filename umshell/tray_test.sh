#!/bin/sh
# The tray button on a private session bus: one copy per session, the
# autostart switches, the menu's tick, the icon message and the left click.
# Usage: tray_test.sh FOLDER (the folder of umtray and umcontrol)
set -u
folder=$1
command -v dbus-run-session >/dev/null || { echo "no dbus-run-session: skipped"; exit 0; }
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
export XDG_STATE_HOME="$work/state" XDG_CONFIG_HOME="$work/config"
export folder
# Headless: the button is recorded, not shown.
unset DISPLAY WAYLAND_DISPLAY
dbus-run-session -- sh -c '
  log="$XDG_STATE_HOME/quorinth/umtray.log"
  clog="$XDG_STATE_HOME/quorinth/umcontrol.log"
  entry="$XDG_CONFIG_HOME/autostart/umtray.desktop"
  fail() { echo "FAIL: $*"; cat "$log" "$clog" 2>/dev/null; exit 1; }
  call() { gdbus call --session --timeout 60 --dest org.quorinth.Umbrelle.Tray "$@" >/dev/null || fail "call $*"; }
  waitfor() { i=0; while ! grep -q "$1" "$2" 2>/dev/null; do i=$((i+1)); [ $i -gt 1200 ] && fail "no \"$1\""; sleep 0.05; done; }

  # -u without the entry changes nothing and ends.
  timeout 60 "$folder/umtray" -u || fail "-u answered $?"
  [ -e "$entry" ] && fail "-u made an entry"
  # -I (either case) writes the entry and ends.
  timeout 60 "$folder/umtray" -I || fail "-i answered $?"
  grep -q "^Exec=\".*/umtray\"$" "$entry" || fail "no autostart entry"

  "$folder/umtray" & tray=$!
  # Its button is the third (after those of -u and -I).
  i=0
  while [ "$(grep -c "^Button" "$log")" -lt 3 ]; do
    i=$((i+1)); [ $i -gt 1200 ] && fail "the button did not come up"; sleep 0.05
  done
  # A second copy ends at once, also with -i.
  timeout 60 "$folder/umtray" -i || fail "second copy answered $?"
  grep -q "^Ended: another button" "$log" || fail "the second copy did not end on the name"

  call --object-path /StatusNotifierItem --method org.kde.StatusNotifierItem.ContextMenu 0 0
  waitfor "^Menu 1003 .* ticked" "$log"

  call --object-path /org/quorinth/Umbrelle/Tray --method org.quorinth.Umbrelle.Tray.SetIcon 1
  waitfor "^Icon 102 Tip Umbrelle Fastdock Button" "$log"
  call --object-path /org/quorinth/Umbrelle/Tray --method org.quorinth.Umbrelle.Tray.SetIcon 0
  [ "$(tail -n 1 "$log")" = "Icon 103 Tip Umbrelle Fastdock Button" ] || fail "SetIcon(0) did not show 103 with the tip"
  tip=$(gdbus call --session --dest org.quorinth.Umbrelle.Tray --object-path /StatusNotifierItem \
        --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem ToolTip)
  echo "$tip" | grep -q "Umbrelle Fastdock Button" || fail "tip lost: $tip"

  # Left click without the control program starts it; with it, presents it.
  call --object-path /StatusNotifierItem --method org.kde.StatusNotifierItem.Activate 0 0
  waitfor "^Start .*/umcontrol" "$log"
  waitfor "^Started" "$clog"
  # The started control program tells the button it is active.
  i=0
  while [ "$(grep -c "^Icon 102" "$log")" -lt 2 ]; do
    i=$((i+1)); [ $i -gt 1200 ] && fail "umcontrol did not set icon 102"; sleep 0.05
  done
  call --object-path /StatusNotifierItem --method org.kde.StatusNotifierItem.Activate 0 0
  waitfor "^Present" "$clog"
  kill $tray
  wait $tray
  echo ok
'
