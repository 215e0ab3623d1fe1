#!/bin/sh
# scrivserve --window on a display (run under xvfb-run): the status window
# of a running job is on the screen, the job ends as it does without it;
# without a display --window cannot start (2).
# Usage: scrivserve_window_test.sh SCRIVSERVE PAGES_FOLDER
set -u
server=$1
pages=$2
command -v xwininfo >/dev/null || { echo "no xwininfo: skipped"; exit 77; }
[ -f "$pages/text-300.tif" ] || { echo "no test pages: skipped"; exit 77; }
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/config" "$work/state" "$work/data" "$work/run" "$work/tmp"
chmod 700 "$work/run"
export XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" XDG_DATA_HOME="$work/data"
export XDG_RUNTIME_DIR="$work/run" TMPDIR="$work/tmp"
unset QUORINTH_DATA
fail() { echo "FAIL: $*"; exit 1; }

(unset DISPLAY WAYLAND_DISPLAY; "$server" --window -o "$work/x.pdf" --format 2 "$pages/text-300.tif" 2>"$work/err")
code=$?
[ $code -eq 2 ] || fail "--window without a display: exit $code"
grep -q "no display" "$work/err" || fail "--window without a display: $(cat "$work/err")"

set --
i=0
while [ $i -lt 100 ]; do set -- "$@" "$pages/text-300.tif"; i=$((i + 1)); done
tiffcp "$@" "$work/many.tif" || fail "tiffcp"
"$server" --window -o "$work/many.pdf" --format 2 "$work/many.tif" &
job=$!
i=0
while ! xwininfo -root -tree | grep -q '"Scrivan Status"'; do
  i=$((i + 1))
  [ $i -gt 3000 ] && { kill $job; fail "no status window on the screen"; }
  sleep 0.02
done
wait $job || fail "the job with its window failed"
[ "$(pdfinfo "$work/many.pdf" | sed -n 's/^Pages: *//p')" = 100 ] || fail "many.pdf has not 100 pages"
echo "scrivserve --window: all checks passed"
