#!/bin/sh
# "&Open" on a private session bus: umopen starts the control program, waits
# for its name and hands it the first of the files; the control program
# answers IsActive and notes Present.
# Usage: open_test.sh FOLDER (the folder of UMMENUEX.so, umopen and umcontrol)
set -u
folder=$1
command -v dbus-run-session >/dev/null || { echo "no dbus-run-session: skipped"; exit 0; }
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
export XDG_STATE_HOME="$work/state"
export folder
dbus-run-session -- sh -c '
  log="$XDG_STATE_HOME/quorinth/umcontrol.log"
  fail() { echo "FAIL: $*"; [ -f "$log" ] && cat "$log"; exit 1; }
  "$folder/umopen" "/data/SPACE.UM4" "/data/second.ud" || fail "umopen answered $?"
  grep -qx "SetCurrentModule /data/SPACE.UM4" "$log" || fail "the path did not reach umcontrol"
  grep -q "second.ud" "$log" && fail "only the first file is passed"
  active=$(gdbus call --session --timeout 60 --dest org.quorinth.Umbrelle.Control \
           --object-path /org/quorinth/Umbrelle/Control --method org.quorinth.Umbrelle.Control.IsActive)
  [ "$active" = "(1,)" ] || fail "IsActive answered $active"
  gdbus call --session --timeout 60 --dest org.quorinth.Umbrelle.Control \
       --object-path /org/quorinth/Umbrelle/Control --method org.quorinth.Umbrelle.Control.Present >/dev/null \
    || fail "Present"
  grep -qx "Present" "$log" || fail "Present was not noted"
  # A second \"&Open\" starts a second copy, which ends since the name is taken;
  # the file still reaches the running one.
  "$folder/umopen" "/data/x.udr" || fail "second umopen answered $?"
  grep -qx "SetCurrentModule /data/x.udr" "$log" || fail "the second path did not reach umcontrol"
  [ "$(grep -c "^Started" "$log")" = 1 ] || fail "a second control program took over"
  # A control program that no longer answers never holds "&Open": the call times out.
  owner=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
          --method org.freedesktop.DBus.GetConnectionUnixProcessID org.quorinth.Umbrelle.Control)
  owner=${owner#*uint32 }
  pid=${owner%%,*}
  [ -n "$pid" ] || fail "no pid of umcontrol"
  kill -STOP "$pid"
  start=$(date +%s)
  timeout 30 "$folder/umopen" "/data/late.ud"
  answer=$?
  kill -CONT "$pid"
  [ $answer = 124 ] && fail "umopen hung on a stopped control program"
  [ $(( $(date +%s) - start )) -le 20 ] || fail "umopen waited too long"
  echo "ok"
'
