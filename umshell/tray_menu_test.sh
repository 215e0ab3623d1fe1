#!/bin/sh
# The tray button's menu on the bus (com.canonical.dbusmenu) without a
# display: its layout, the tick of 1003 following the autostart entry, and
# 1003 and 1000 chosen there.
# Usage: tray_menu_test.sh FOLDER (the folder of umtray)
set -u
folder=$1
command -v dbus-run-session >/dev/null || { echo "no dbus-run-session: skipped"; exit 0; }
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
export XDG_STATE_HOME="$work/state" XDG_CONFIG_HOME="$work/config"
export folder
unset DISPLAY WAYLAND_DISPLAY
dbus-run-session -- sh -c '
  log="$XDG_STATE_HOME/quorinth/umtray.log"
  entry="$XDG_CONFIG_HOME/autostart/umtray.desktop"
  fail() { echo "FAIL: $*"; cat "$log" 2>/dev/null; exit 1; }
  menu() { m=$1; shift; gdbus call --session --timeout 60 --dest org.quorinth.Umbrelle.Tray --object-path /MenuBar \
                --method com.canonical.dbusmenu."$m" -- "$@"; }
  tick() { menu GetProperty 1003 toggle-state; }

  "$folder/umtray" & tray=$!
  i=0
  while ! grep -q "^Button" "$log" 2>/dev/null; do
    i=$((i+1)); [ $i -gt 1200 ] && fail "the button did not come up"; sleep 0.05
  done

  path=$(gdbus call --session --dest org.quorinth.Umbrelle.Tray --object-path /StatusNotifierItem \
         --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem Menu)
  [ "$path" = "(<objectpath '"'"'/MenuBar'"'"'>,)" ] || fail "Menu property: $path"
  layout=$(menu GetLayout 0 -1 "[]") || fail "GetLayout"
  echo "$layout" | grep -q "1003, {'"'"'label'"'"': <'"'"'_Show Button At Startup'"'"'>" || fail "no 1003: $layout"
  echo "$layout" | grep -q "'"'"'toggle-type'"'"': <'"'"'checkmark'"'"'>, '"'"'toggle-state'"'"': <0>" \
    || fail "1003 not an unticked check: $layout"
  echo "$layout" | grep -q "'"'"'type'"'"': <'"'"'separator'"'"'>.*1000, {'"'"'label'"'"': <'"'"'_Hide This Button'"'"'>" \
    || fail "separator and 1000 not in order: $layout"
  menu GetLayout 77 -1 "[]" >/dev/null 2>&1 && fail "GetLayout of no item answered"
  only=$(menu GetGroupProperties "[1003]" "['"'"'toggle-state'"'"']")
  [ "$only" = "([(1003, {'"'"'toggle-state'"'"': <0>})],)" ] || fail "GetGroupProperties: $only"

  # 1003 chosen on the bus writes the entry and ticks; chosen again removes it.
  menu Event 1003 clicked "<0>" 0 >/dev/null || fail "Event 1003"
  [ -e "$entry" ] || fail "1003 wrote no autostart entry"
  [ "$(tick)" = "(<1>,)" ] || fail "1003 not ticked after writing: $(tick)"
  menu Event 1003 clicked "<0>" 0 >/dev/null || fail "Event 1003 again"
  [ -e "$entry" ] && fail "1003 kept the autostart entry"
  [ "$(tick)" = "(<0>,)" ] || fail "1003 still ticked: $(tick)"
  # An entry made elsewhere is seen when the menu is about to show.
  mkdir -p "${entry%/*}" && printf "[Desktop Entry]\n" > "$entry"
  [ "$(menu AboutToShow 0)" = "(true,)" ] || fail "AboutToShow saw no change"
  [ "$(tick)" = "(<1>,)" ] || fail "the entry made elsewhere is not ticked"
  [ "$(menu AboutToShow 0)" = "(false,)" ] || fail "AboutToShow without a change asked for an update"
  # Other events and items change nothing.
  menu Event 1003 hovered "<0>" 0 >/dev/null
  [ -e "$entry" ] || fail "a hover chose 1003"
  # 1000 hides the button: the program ends.
  menu EventGroup "[(1000, '"'"'clicked'"'"', <0>, uint32 0)]" >/dev/null || fail "EventGroup 1000"
  i=0
  while kill -0 $tray 2>/dev/null; do
    i=$((i+1)); [ $i -gt 1200 ] && fail "1000 did not end the button"; sleep 0.05
  done
  wait $tray || fail "umtray ended with $?"
  grep -q "^Menu chose 1000" "$log" || fail "1000 not recorded"
  echo ok
'
