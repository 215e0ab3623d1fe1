#!/bin/sh
# The paxhost program with the link module: registration, a send to the PDF
# printer, a scripted stop, the set-up without a display, a host library
# that cannot be found and bad command lines.
# Usage: paxhost_test.sh FOLDER (the folder of paxhost and the libraries)
set -u
folder=$1
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" XDG_DATA_HOME="$work/data" TMPDIR="$work/tmp"
export XDG_DATA_DIRS="$work/none"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
mkdir -p "$TMPDIR" "$work/out" "$XDG_CONFIG_HOME/quorinth"
fail() { echo "FAIL: $*"; exit 1; }
ini="$XDG_CONFIG_HOME/quorinth/paxhost.ini"
printf "[Quorinth Quillet - 32]\nViewer=/bin/true\nOutput_Path=%s/out\n" "$work" > "$ini"
/usr/bin/python3 -c '
import sys
from PIL import Image, ImageDraw
im = Image.new("1", (850, 1100), 1)
ImageDraw.Draw(im).rectangle((50, 50, 800, 90), fill=0)
im.save(sys.argv[1], dpi=(100, 100), compression="group4")' "$work/letter.tif" || fail "no test page"

# Without paxhost.conf the host library is not found: the module's box, exit 2.
"$folder/paxhost" --send 0 "$work/letter.tif" 2>"$work/err" && fail "bound without a host library"
[ $? -eq 2 ] || fail "no host library: exit not 2"
grep -q "cannot locate or load PaperPort module MAXLINK3.DLL" "$work/err" || fail "no load-failure box: $(cat "$work/err")"

"$folder/paxhost" --register || fail "--register answered $?"
grep -qx "MaxUtilities=$folder" "$XDG_CONFIG_HOME/quorinth/paxhost.conf" || fail "no folder registered"
grep -qx "MaxLink32DllName=libpaxhost.so" "$XDG_CONFIG_HOME/quorinth/paxhost.conf" || fail "no library registered"

"$folder/paxhost" --send 0 "$work/letter.tif" || fail "send answered $?"
pdfimages -list "$work/out/letter.pdf" | grep -q " 850  1100 .* ccitt .* 100   100" || fail "not the page's image"
grep -qx "Output_File=letter" "$ini" || fail "Output_File not written"

# A stop in the progress display: nothing is left.
rm -f "$work/out/letter.pdf"
"$folder/paxhost" --send 0 --stop-after 1 "$work/letter.tif" || fail "a stop is no failure, answered $?"
[ -e "$work/out/letter.pdf" ] && fail "the stopped PDF was kept"

# A file no page can be read from fails the send.
echo "no tiff" > "$work/bad.tif"
"$folder/paxhost" --send 0 "$work/bad.tif" 2>/dev/null
[ $? -eq 1 ] || fail "an unreadable item: exit not 1"

# The set-up without a display shows nothing and writes nothing.
before=$(cat "$ini")
"$folder/paxhost" --setup || fail "--setup answered $?"
[ "$(cat "$ini")" = "$before" ] || fail "--setup without a display changed the settings"

for args in "" "--send" "--send x a.tif" "--send 0" "--bogus a.tif"; do
  # shellcheck disable=SC2086
  "$folder/paxhost" $args 2>/dev/null
  [ $? -eq 2 ] || fail "\"$args\" not refused with 2"
done
[ -z "$(ls -A "$TMPDIR")" ] || fail "temporary files left: $(ls -A "$TMPDIR")"
echo ok
