#!/bin/sh
# scrivserve's command line over every kind of input a user gives it: what
# is no page image refused by name with what it is (a FIFO within a bound:
# it must never block), standard input read as "-", page images read
# whatever their name, a job of a bad file and a good page that writes the
# good page whole, a page on which nothing is read, and outputs through a
# link and into a FIFO.
# Usage: scrivserve_input_test.sh BUILD_FOLDER SOURCE_FOLDER PAGES_FOLDER
set -u
build=$1
source=$2
pages=$3
server="$build/bin/scrivserve"
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/config" "$work/state" "$work/data" "$work/run" "$work/tmp" "$work/out" "$work/in"
chmod 700 "$work/run"
export XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" XDG_DATA_HOME="$work/data"
export XDG_RUNTIME_DIR="$work/run" TMPDIR="$work/tmp"
unset DISPLAY WAYLAND_DISPLAY QUORINTH_DATA
fail() { echo "FAIL: $*"; exit 1; }
# The text of a message with its arguments in place of its %s, in order.
text() {
  t=$(sed -n "s/^$1	//p" "$source/recognizer/data/texts.txt")
  shift
  for a in "$@"; do t=$(printf '%s' "$t" | awk -v a="$a" '{ i = index($0, "%s"); print i ? substr($0, 1, i - 1) a substr($0, i + 2) : $0 }'); done
  printf '%s' "$t"
}
# One job under a bound of a minute: its exit status in $code, stderr in $work/err.
job() {
  timeout 60 "$server" "$@" 2>"$work/err"
  code=$?
  [ $code -eq 124 ] && fail "scrivserve $*: still running after a minute"
}
pages_of() { pdfinfo "$1" 2>/dev/null | sed -n 's/^Pages: *//p'; }

# A real PDF to refuse: the image-only PDF of a page, as the program writes it.
job -o "$work/in/report.pdf" --format 2 "$pages/text-300.tif"
[ $code -eq 0 ] || fail "the PDF to refuse was not made: $(cat "$work/err")"
mkdir "$work/in/scans.tif"
mkfifo "$work/in/pipe.tif"
printf 'Please scan these pages.\n' > "$work/in/notes.tif"
: > "$work/in/empty.tif"

# --- refused, each by name with what it is; exit 1, no output ---
for row in "scans.tif|9043|a folder" "pipe.tif|9043|a FIFO" "gone.tif|9041|" "/dev/null|9043|a device" \
           "report.pdf|9043|a PDF document" "notes.tif|9043|a text file" "empty.tif|9043|an empty file"; do
  name=${row%%|*}; rest=${row#*|}; status=${rest%%|*}; what=${rest#*|}
  case $name in /*) file=$name ;; *) file="$work/in/$name" ;; esac
  rm -f "$work/out/x.pdf"
  job -o "$work/out/x.pdf" --format 2 "$file"
  [ $code -eq 1 ] || fail "$name: exit $code, not 1"
  expect="scrivserve: ProcessFile $file: status $status: $(text "$status" "$file" "$what")"
  grep -qxF "$expect" "$work/err" || fail "$name: not '$expect' but: $(cat "$work/err")"
  [ -e "$work/out/x.pdf" ] && fail "$name: an output was written"
done
# Standard input that is no page image: refused as standard input.
for row in "a letter|a text file" "|an empty file"; do
  data=${row%%|*}; what=${row#*|}
  rm -f "$work/code"
  printf '%s' "$data" | { job -o "$work/out/x.pdf" --format 2 -; echo $code > "$work/code"; }
  [ "$(cat "$work/code")" -eq 1 ] || fail "standard input '$data': exit $(cat "$work/code")"
  grep -qxF "scrivserve: ProcessFile standard input: status 9043: $(text 9043 "standard input" "$what")" "$work/err" ||
    fail "standard input '$data': $(cat "$work/err")"
done

# --- read ---
# A page on standard input from a pipe, and a TIFF named .tiff (its name
# lost it once, with the data archive's message): one page each.
rm -f "$work/code"
cat "$pages/text-300.tif" | { job -o "$work/out/stdin.pdf" --format 2 -; echo $code > "$work/code"; }
[ "$(cat "$work/code")" -eq 0 ] || fail "a page on standard input: exit $(cat "$work/code"): $(cat "$work/err")"
cp "$pages/text-300.tif" "$work/in/page.tiff"
job -o "$work/out/tiff.pdf" --format 2 "$work/in/page.tiff"
[ $code -eq 0 ] || fail "page.tiff: exit $code: $(cat "$work/err")"
for pdf in stdin tiff; do
  qpdf --check "$work/out/$pdf.pdf" >/dev/null || fail "qpdf refuses $pdf.pdf"
  [ "$(pdfimages -list "$work/out/$pdf.pdf" | tail -n +3 | wc -l)" -eq 1 ] || fail "$pdf.pdf has not one image"
done
# Without -o, standard input's outputs take the stem "stdin".
(cd "$work/out" && cat "$pages/text-300.tif" | "$server" -d . --format 2 -) 2>"$work/err" ||
  fail "standard input into a folder: $(cat "$work/err")"
[ "$(pages_of "$work/out/stdin.pdf")" = 1 ] || fail "no stdin.pdf in the output folder"
# A PNG named .tif is a page image: read, or, where the image input goes by
# the name, refused naming the file and never with the data archive's text.
convert "$pages/text-300.tif" "png:$work/in/photo.tif" || fail "convert"
job -o "$work/out/photo.pdf" --format 2 "$work/in/photo.tif"
if [ $code -eq 0 ]; then
  [ "$(pages_of "$work/out/photo.pdf")" = 1 ] || fail "photo.pdf has not one page"
else
  grep -qF "status 9042: $work/in/photo.tif cannot be read: " "$work/err" || fail "photo.tif: $(cat "$work/err")"
  grep -qF "$(text 9040)" "$work/err" && fail "photo.tif: the data archive's message"
fi

# --- a bad file, a good page and a PDF: the good page whole, the job failed ---
job -o "$work/out/alone.pdf" --format 3 "$pages/text-300.tif"
[ $code -eq 0 ] || fail "the page alone: exit $code: $(cat "$work/err")"
job -o "$work/out/mixed.pdf" --format 3 "$work/in/pipe.tif" "$pages/text-300.tif" "$work/in/report.pdf"
[ $code -eq 1 ] || fail "the mixed job: exit $code, not 1"
grep -qF "$work/in/pipe.tif is a FIFO" "$work/err" || fail "the mixed job did not name the FIFO: $(cat "$work/err")"
grep -qF "$work/in/report.pdf is a PDF document" "$work/err" || fail "the mixed job did not name the PDF"
# The job log holds both refusals, each under its file's name.
log="$XDG_STATE_HOME/quorinth/log/job.log"
expect=$(printf '\npipe.tif -\n  %s\n\nreport.pdf -\n  %s' "$(text 9043 "$work/in/pipe.tif" "a FIFO")" \
         "$(text 9043 "$work/in/report.pdf" "a PDF document")")
[ "$(cat "$log")" = "$expect" ] || fail "the mixed job's log: $(cat "$log")"
qpdf --check "$work/out/mixed.pdf" >/dev/null || fail "qpdf refuses mixed.pdf"
[ "$(pages_of "$work/out/mixed.pdf")" = 1 ] || fail "mixed.pdf has not one page"
pdftotext "$work/out/alone.pdf" "$work/alone.txt" && pdftotext "$work/out/mixed.pdf" "$work/mixed.txt" || fail "pdftotext"
grep -q "Four score" "$work/alone.txt" || fail "the page alone has no text: $(head -c 200 "$work/alone.txt")"
cmp -s "$work/alone.txt" "$work/mixed.txt" || fail "the good page's text differs in the mixed job"

# --- a page on which nothing is read ---
job -o "$work/out/blank.pdf" "$pages/blank.tif"
[ $code -eq 1 ] || fail "a blank page alone: exit $code, not 1"
grep -qxF "scrivserve: warning: nothing was read on $pages/blank.tif" "$work/err" || fail "no warning: $(cat "$work/err")"
[ "$(cat "$log")" = "$(printf '\nblank.tif -\n  %s' "$(text 9046 "page 1")")" ] || fail "job log: $(cat "$log")"
[ "$(pages_of "$work/out/blank.pdf")" = 1 ] || fail "the blank page's PDF was not written"
# Another page read: the warning stays, the job succeeds.
job -o "$work/out/two.pdf" "$pages/blank.tif" "$pages/text-300.tif"
[ $code -eq 0 ] || fail "a blank and a text page: exit $code: $(cat "$work/err")"
grep -qF "warning: nothing was read on $pages/blank.tif" "$work/err" || fail "no warning for the blank page"
[ "$(pages_of "$work/out/two.pdf")" = 2 ] || fail "two.pdf has not two pages"
# An image-only job seeks no text: no warning.
job -o "$work/out/image.pdf" --format 2 "$pages/blank.tif"
[ $code -eq 0 ] && [ ! -s "$work/err" ] || fail "an image-only blank page: exit $code: $(cat "$work/err")"

# --- outputs that are no plain file ---
# A link to the output stays a link, the file it names gets the text; a FIFO
# is written into, not replaced by a plain file.
mkdir "$work/links"
echo old >"$work/links/real.txt"
ln -s real.txt "$work/links/page.txt"
job -o "$work/links/page.txt" --format 4 "$pages/text-300.tif"
[ $code -eq 0 ] || fail "the text through a link: exit $code: $(cat "$work/err")"
[ -L "$work/links/page.txt" ] || fail "the link became a plain file"
grep -q "Four score" "$work/links/real.txt" || fail "the file the link names has no text: $(head -c 200 "$work/links/real.txt")"
mkfifo "$work/links/pipe.txt"
timeout 60 cat "$work/links/pipe.txt" >"$work/piped.txt" &
reader=$!
job -o "$work/links/pipe.txt" --format 4 "$pages/text-300.tif"
[ $code -eq 0 ] || fail "the text into a FIFO: exit $code: $(cat "$work/err")"
wait $reader
[ -p "$work/links/pipe.txt" ] || fail "the FIFO was replaced"
cmp -s "$work/piped.txt" "$work/links/real.txt" || fail "the FIFO's reader got other text: $(head -c 200 "$work/piped.txt")"
[ "$(ls "$work/links")" = "$(printf 'page.txt\npipe.txt\nreal.txt')" ] || fail "files left beside the outputs: $(ls "$work/links")"

[ -z "$(ls -A "$work/tmp")" ] || fail "work folders left: $(ls "$work/tmp")"
echo "scrivserve inputs: all passed"
