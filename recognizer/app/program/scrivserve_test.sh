#!/bin/sh
# scrivserve as a program: its start-up failures and exit statuses, the
# service file, the lock, the command-line job and its interruption, and the
# automation service on a private session bus driven by kwtool auto and gdbus.
# Usage: scrivserve_test.sh BUILD_FOLDER SOURCE_FOLDER PAGES_FOLDER
set -u
build=$1
source=$2
pages=$3
server="$build/bin/scrivserve"
kwtool="$build/bin/kwtool"
command -v dbus-run-session >/dev/null || { echo "no dbus-run-session: skipped"; exit 77; }
command -v gdbus >/dev/null || { echo "no gdbus: skipped"; exit 77; }
[ -f "$pages/text-300.tif" ] || { echo "no test pages: skipped"; exit 77; }
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/config" "$work/state" "$work/data" "$work/run" "$work/tmp" "$work/out"
chmod 700 "$work/run"
export XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" XDG_DATA_HOME="$work/data"
export XDG_RUNTIME_DIR="$work/run" TMPDIR="$work/tmp"
export server kwtool pages source work
unset DISPLAY WAYLAND_DISPLAY QUORINTH_DATA
fail() { echo "FAIL: $*"; exit 1; }
# Waits until the job of the scrivserve process $1 keeps its pages in its work
# folder (a server makes the folder with its first job): the job is under way,
# however long its start took.
underway() {
  i=0
  while ! ls -A "$work/tmp"/scrivserve-"$1"-*/ 2>/dev/null | grep -q .; do
    i=$((i + 1)); [ $i -gt 1200 ] && return 1; sleep 0.05
  done
}
# While the default strategy names a knowledge source that cannot be made
# yet, the jobs that need it take the lines strategy (over the bus) or are left out.
road=
"$kwtool" run --strategy default --text "$work/probe.txt" "$pages/blank.tif" 2>&1 | grep -q "cannot be made" &&
  road="scriptName = lines"
export road
text() { sed -n "s/^$1	//p" "$source/recognizer/data/texts.txt"; }

# --- start-up ---
# The data folder without the language library: 9022; a language library
# without the accelerator table: 9022; without minMegs: 9027; more memory
# asked than there is: 9002. Each ends the start with 255.
mkdir -p "$work/nolng" "$work/noaccel" "$work/nomegs" "$work/toomuch"
awk '/^ACCELERATORS\t/ { skip = 1 } !skip { print } skip && $0 == "END" { skip = 0 }' \
  "$build/scrivserve.lng" > "$work/noaccel/scrivserve.lng"
grep -q '^MENU' "$work/noaccel/scrivserve.lng" || fail "awk lost the menu"
grep -q '^ACCELERATORS' "$work/noaccel/scrivserve.lng" && fail "awk kept the accelerators"
printf '[Misc]\nminMegs=0\n' > "$work/noaccel/scrivserve.ini"
cp "$build/scrivserve.lng" "$work/nomegs/"
printf '[Misc]\nother=1\n' > "$work/nomegs/scrivserve.ini"
cp "$build/scrivserve.lng" "$work/toomuch/"
printf '[Misc]\nminMegs=99999999\n' > "$work/toomuch/scrivserve.ini"
for row in "nolng 9022" "noaccel 9022" "nomegs 9027" "toomuch 9002"; do
  set -- $row
  QUORINTH_DATA="$work/$1" "$server" -o "$work/out/x.pdf" "$pages/text-300.tif" 2>"$work/err"
  code=$?
  [ $code -eq 255 ] || fail "$1: exit $code, not 255"
  # 9027 names the settings file it could not read.
  expect=$(text $2 | sed "s|%s|$work/$1/scrivserve.ini|")
  grep -qF "Quorinth Scrivan: $expect" "$work/err" || fail "$1: no message $2: $(cat "$work/err")"
done
[ -e "$work/out/x.pdf" ] && fail "a failed start wrote an output"

# Bad usage: 2, before anything starts.
for args in "" "--format 5 a.tif" "--format 1,,2 a.tif" "--language 9 a.tif" "-o a.pdf -d dir a.tif" \
            "--automation a.tif" "--bogus a.tif"; do
  "$server" $args 2>"$work/err"
  code=$?
  [ $code -eq 2 ] || fail "usage '$args': exit $code: $(cat "$work/err")"
done
[ -e "$work/data/dbus-1" ] && fail "a bad command line wrote the service file"

# The command-line job: an image-only PDF of the page, one image in it.
"$server" -o "$work/out/page.pdf" --format 2 "$pages/text-300.tif" || fail "the image-only job failed"
qpdf --check "$work/out/page.pdf" >/dev/null || fail "qpdf refuses page.pdf"
[ "$(pdfimages -list "$work/out/page.pdf" | tail -n +3 | wc -l)" -eq 1 ] || fail "page.pdf has not one image"
ls "$work/out" | grep -q '\.qsd$' && fail "the document was kept without --keep"
# Relative names, a folder for the outputs, two files appended into one document.
(cd "$pages" && "$server" -d "$work/out" --format 2 text-300.tif text-200.tif) || fail "the two-file job failed"
[ "$(pdfinfo "$work/out/text-300.pdf" | sed -n 's/^Pages: *//p')" = 2 ] || fail "the two files are not two pages"
# --keep keeps the document (the image-only strategy is then not taken:
# only while the default strategy can be made).
if [ -z "$road" ]; then
  "$server" -o "$work/out/kept.pdf" --format 2 --keep "$pages/text-300.tif" || fail "the kept job failed"
  [ -e "$work/out/kept.qsd" ] || fail "--keep did not keep the document"
fi
# A path too long for a file: the step fails, 1.
long=$(printf '%05000d' 0)
"$server" -o "$work/out/long.pdf" --format 2 "/$long.tif" 2>"$work/err"
code=$?
[ $code -eq 1 ] || fail "a too long path: exit $code"
grep -q "ProcessFile.*status 9019" "$work/err" || fail "no 9019 for the long path: $(cat "$work/err")"

# The service file: written at every start, an existing one again.
service="$work/data/dbus-1/services/org.quorinth.QuorScrivan.service"
[ -f "$service" ] || fail "no service file"
grep -qx "Exec='$(readlink -f "$server")' --automation" "$service" || fail "service file: $(cat "$service")"
echo "stale" > "$service"
"$server" -o "$work/out/again.pdf" --format 2 "$pages/text-300.tif" || fail "second job failed"
grep -q "^Name=org.quorinth.QuorScrivan$" "$service" || fail "the existing service file was not written again"
# A services folder that cannot be written: 9009, 255.
mv "$work/data" "$work/data.kept"
echo "not a folder" > "$work/data"
"$server" -o "$work/out/x.pdf" "$pages/text-300.tif" 2>"$work/err"
code=$?
[ $code -eq 255 ] || fail "unwritable service folder: exit $code"
rm -f "$work/data"
mv "$work/data.kept" "$work/data"

# SIGINT during the pages of a long file: 130 within 2 s, nothing of the
# job left, what was there before it kept.
set --
i=0
while [ $i -lt 200 ]; do set -- "$@" "$pages/text-300.tif"; i=$((i + 1)); done
tiffcp "$@" "$work/many.tif" || fail "tiffcp"
for row in "INT 130" "TERM 143"; do
  set -- $row
  rm -rf "$work/stop"
  mkdir "$work/stop"
  echo "an earlier output" > "$work/stop/many.txt"
  "$server" -o "$work/stop/many.pdf" --format 2 "$work/many.tif" 2>"$work/err" &
  job=$!
  underway $job || { kill $job; fail "SIG$1: the job did not start"; }
  kill -s $1 $job
  start=$(date +%s%N)
  wait $job
  code=$?
  took=$(( ($(date +%s%N) - start) / 1000000 ))
  [ $code -eq $2 ] || fail "SIG$1: exit $code, not $2: $(cat "$work/err")"
  [ $took -le 2000 ] || fail "SIG$1: ended after $took ms"
  [ "$(ls -A "$work/stop")" = many.txt ] || fail "SIG$1 left $(ls "$work/stop")"
  [ -z "$(ls -A "$work/tmp")" ] || fail "SIG$1 left the work folder $(ls "$work/tmp")"
done

# Without -o the outputs go to the data folder's scrivserve/: an earlier
# output of the same name stays when the job is interrupted.
default="$XDG_DATA_HOME/quorinth/scrivserve"
mkdir -p "$default"
echo "an earlier output" > "$default/many.pdf"
"$server" --format 2 "$work/many.tif" 2>"$work/err" &
job=$!
underway $job || { kill $job; fail "without -o: the job did not start"; }
kill -s INT $job
wait $job
code=$?
[ $code -eq 130 ] || fail "SIGINT without -o: exit $code: $(cat "$work/err")"
[ "$(cat "$default/many.pdf")" = "an earlier output" ] || fail "the interrupted job took the earlier output"
[ "$(ls -A "$default")" = many.pdf ] || fail "SIGINT without -o left $(ls "$default")"

# --- the automation service ---
dbus-run-session -- sh -c '
  set -u
  fail() { echo "FAIL: $*"; cat "$work/server.err" 2>/dev/null; exit 1; }
  path=/org/quorinth/QuorScrivan/Server
  iface=org.quorinth.IScrivanAutomation
  owner() { gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
              --method org.freedesktop.DBus.NameHasOwner "$1"; }
  underway() {
    i=0
    while ! ls -A "$work/tmp"/scrivserve-"$1"-*/ 2>/dev/null | grep -q .; do
      i=$((i+1)); [ $i -gt 1200 ] && return 1; sleep 0.05
    done
  }
  procof() { gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
              --method org.freedesktop.DBus.GetConnectionUnixProcessID "$1" | sed "s/.* \([0-9]*\),.*/\1/"; }
  gone() { i=0; while [ "$(owner "$1")" != "(false,)" ]; do i=$((i+1)); [ $i -gt 1200 ] && return 1; sleep 0.05; done; }

  # A server started by hand owns the name; its description lists every member of the table.
  "$server" --automation 2>"$work/server.err" &
  first=$!
  i=0
  while [ "$(owner org.quorinth.QuorScrivan)" != "(true,)" ]; do
    i=$((i+1)); [ $i -gt 1200 ] && fail "the server did not take its name"; sleep 0.05
  done
  [ -e "$XDG_RUNTIME_DIR/quorinth/scrivserve.lock" ] || fail "the first copy made no lock file"
  gdbus introspect --session --dest org.quorinth.QuorScrivan --object-path $path > "$work/intro" || fail "introspect"
  for member in Name Visible FullName performPref orientOpts languageID suspectPrefs bKeepACD outputFormats \
                bGraphicFbk sOutBaseName sOutPath sInPath suspectConfThreshold imageOutRes totalImageCnt scriptName \
                tempPath bAppendPgs sZoneList sInputFbk sOutputFbk ResetJobInfo StartJob StartDoc ProcessFile \
                FinishDoc EndJob GetScrivServerImgFormats GetScrivServerDocFormats SetParentWindowHandle \
                SetFontDatabaseName GetQueuePosition ChangeQueuePosition ClearQueue GetQueueSize ShowBBSpy Quit; do
    grep -q "[ .]$member[ (;=]" "$work/intro" || fail "the description lacks $member"
  done
  grep -q "readwrite n suspectConfThreshold" "$work/intro" || fail "suspectConfThreshold is not a short"
  grep -q "readwrite i bKeepACD" "$work/intro" || fail "bKeepACD is not an int32"
  grep -q "ProcessFile(in  s value," "$work/intro" || fail "ProcessFile: $(grep ProcessFile "$work/intro")"

  # Its client holds it; a second copy serves the next client while the
  # first runs, and makes no lock file of its own.
  # Waits until the file (made by a client started in the background) has N lines.
  lines() {
    i=0
    while [ "$(cat "$1" 2>/dev/null | wc -l)" -lt $2 ]; do i=$((i+1)); [ $i -gt 1200 ] && return 1; sleep 0.05; done
  }
  # Each client holds its server until the test lets it go (the file "release-...").
  printf "Name\nserver\nwait %s\nName\n" "$work/release-a" > "$work/hold.txt"
  "$kwtool" auto "$work/hold.txt" > "$work/a.out" &
  a=$!
  lines "$work/a.out" 2 || fail "client a got no server"
  bound=$(sed -n 2p "$work/a.out")
  # A third caller on a bound server is refused.
  gdbus call --session --dest "$bound" --object-path $path --method org.freedesktop.DBus.Properties.Get $iface Name \
    > "$work/third" 2>&1 && fail "a third caller was served"
  grep -q "AccessDenied" "$work/third" || fail "the third caller: $(cat "$work/third")"
  printf "Name\nserver\nwait %s\nName\n" "$work/release-b" > "$work/second.txt"
  "$kwtool" auto "$work/second.txt" > "$work/b.out" &
  b=$!
  lines "$work/b.out" 2 || fail "client b got no server"
  other=$(sed -n 2p "$work/b.out")
  [ "$other" != "$bound" ] || fail "two clients share the server $bound"
  touch "$work/release-a"
  wait $a || fail "client a: $(cat "$work/a.out")"
  [ "$(tail -n 1 "$work/a.out")" = ScrivServe ] || fail "client a: $(cat "$work/a.out")"
  # Its client gone, the first server ends and takes its lock file; the second goes on without one.
  wait $first || fail "the first server ended with $?"
  gone "$bound" || fail "the first server outlived its client"
  [ -e "$XDG_RUNTIME_DIR/quorinth/scrivserve.lock" ] && fail "the second copy made a lock file"
  touch "$work/release-b"
  wait $b || fail "client b: $(cat "$work/b.out")"
  [ "$(tail -n 1 "$work/b.out")" = ScrivServe ] || fail "client b: $(cat "$work/b.out")"
  gone "$other" || fail "the second server outlived its client"

  # The job in the order of a client on a page of mkpages.py: five times -100, then the server has ended.
  cat > "$work/job.txt" <<SCRIPT
server
ResetJobInfo
languageID = 2
totalImageCnt = 1
bKeepACD = 0
bAppendPgs = -1
tempPath = $work/tmp/client
sOutBaseName = letter
outputFormats = 3
suspectPrefs = 5
suspectConfThreshold = 95
sOutPath = $work/out
sInPath = $pages
performPref = 16
orientOpts = 1
$road
StartJob
StartDoc
ProcessFile text-300.tif
FinishDoc
EndJob
SCRIPT
  mkdir -p "$work/tmp/client"
  "$kwtool" auto "$work/job.txt" > "$work/job.out" || fail "the job: $(cat "$work/job.out")"
  [ "$(grep -cx -- -100 "$work/job.out")" -eq 5 ] || fail "the job: $(cat "$work/job.out")"
  gone "$(head -n 1 "$work/job.out")" || fail "the server outlived the job"
  qpdf --check "$work/out/letter.pdf" > /dev/null || fail "no good letter.pdf"
  ls "$work/out" | grep -q "^letter.*\.qsd$" && fail "the document stayed without bKeepACD"

  # Properties over the bus, as written and read back; texts within their limits.
  long=$(printf "%02000d" 0)
  cat > "$work/props.txt" <<SCRIPT
outputFormats = 4,1,17,x,3
outputFormats
sZoneList = 10,20,300,400;5,5,50
sZoneList
suspectConfThreshold = 99
suspectConfThreshold = 100
suspectConfThreshold
performPref = 3
performPref
languageID = 9
languageID
Visible = 0
Visible
bKeepACD = -1
bKeepACD
sInputFbk = $long
Name
GetQueueSize 3
ShowBBSpy
Quit
Name
NoSuchMember
StartJob = 3
SCRIPT
  "$kwtool" auto "$work/props.txt" > "$work/props.out" && fail "calls after Quit were answered"
  cat > "$work/expected" <<SCRIPT
ok
4,1,17,x,3
ok
ERROR
ok
ok
99
ok
16
ok
2
ok
1
ok
-1
SCRIPT
  head -n 15 "$work/props.out" | diff "$work/expected" - || fail "properties read back otherwise"
  sed -n 16p "$work/props.out" | grep -q "^error sInputFbk: org.freedesktop.DBus.Error.InvalidArgs" ||
    fail "a text of 2,000 characters: $(sed -n 16p "$work/props.out")"
  [ "$(sed -n 17,20p "$work/props.out" | tr "\n" " ")" = "ScrivServe 0 -100 ok " ] ||
    fail "after the refused text: $(sed -n 17,20p "$work/props.out")"
  sed -n 21p "$work/props.out" | grep -q "^error Name: " || fail "a call after Quit: $(sed -n 21p "$work/props.out")"
  [ "$(sed -n 22,23p "$work/props.out" | tr "\n" "|")" = "error NoSuchMember: no such member|error StartJob: a method takes no value|" ] ||
    fail "lines the client cannot send: $(sed -n 22,23p "$work/props.out")"

  # A client killed in the middle of its job leaves no server.
  cat > "$work/long.txt" <<SCRIPT
server
outputFormats = 2
sOutPath = $work/out
sOutBaseName = killed
StartJob
StartDoc
ProcessFile $work/many.tif
SCRIPT
  "$kwtool" auto "$work/long.txt" > "$work/long.out" &
  c=$!
  lines "$work/long.out" 6 || fail "the killed client did not start its job: $(cat "$work/long.out")"
  underway "$(procof "$(head -n 1 "$work/long.out")")" || fail "the job of the killed client did not start"
  kill -9 $c
  gone "$(head -n 1 "$work/long.out")" || fail "a server outlived its killed client"

  # SIGTERM ends a server without a client with 143; SIGINT in the middle
  # of a job stops the page (9026 to the client) and ends the server with 130.
  waitname() {
    i=0
    while [ "$(owner org.quorinth.QuorScrivan)" != "(true,)" ]; do
      i=$((i+1)); [ $i -gt 1200 ] && return 1; sleep 0.05
    done
  }
  "$server" --automation 2>>"$work/server.err" &
  s=$!
  waitname || fail "the server for SIGTERM did not take its name"
  kill -s TERM $s
  wait $s
  code=$?
  [ $code -eq 143 ] || fail "SIGTERM without a client: exit $code"
  "$server" --automation 2>>"$work/server.err" &
  s=$!
  waitname || fail "the server for SIGINT did not take its name"
  sed "s/killed/stopped/" "$work/long.txt" > "$work/stopped.txt"
  "$kwtool" auto "$work/stopped.txt" > "$work/stopped.out" &
  c=$!
  lines "$work/stopped.out" 6 || fail "the stopped job did not start: $(cat "$work/stopped.out")"
  underway $s || fail "the stopped job did not start in the server"
  kill -s INT $s
  wait $s
  code=$?
  [ $code -eq 130 ] || fail "SIGINT during a job: exit $code"
  wait $c
  [ "$(sed -n 7p "$work/stopped.out")" = 9026 ] || fail "the stopped page: $(cat "$work/stopped.out")"

  # A dead server fails the next call of its client at once.
  printf "Name\nserver\nwait %s\nName\n" "$work/release-dead" > "$work/dead.txt"
  "$kwtool" auto "$work/dead.txt" > "$work/dead.out" &
  d=$!
  lines "$work/dead.out" 2 || fail "the client of the dead server got no server"
  pid=$(procof "$(sed -n 2p "$work/dead.out")")
  kill -9 "$pid"
  start=$(date +%s)
  touch "$work/release-dead"
  wait $d && fail "a call to a dead server was answered"
  # A hung call would wait out the client's half hour.
  [ $(( $(date +%s) - start )) -le 60 ] || fail "the call to a dead server hung"
  sed -n 3p "$work/dead.out" | grep -q "^error Name: " || fail "the dead server: $(cat "$work/dead.out")"
  # Told by the bus, not by the end of a wait for the answer.
  sed -n 3p "$work/dead.out" | grep -qi "timeout\|timed out" && fail "the call to a dead server timed out: $(cat "$work/dead.out")"
  exit 0
' || exit 1

# The service file starts the program from a folder whose name has a blank
# and a quote in it.
odd="$work/it's here"
mkdir -p "$odd"
cp "$server" "$odd/scrivserve"
export QUORINTH_DATA="$build" odd
"$odd/scrivserve" -o "$work/out/odd.pdf" --format 2 "$pages/text-300.tif" || fail "the copied program failed"
grep -qxF "Exec='$work/it'\\\\''s here/scrivserve' --automation" "$service" || fail "service file: $(cat "$service")"
dbus-run-session -- sh -c '
  printf "FullName\n" > "$work/odd.txt"
  [ "$("$kwtool" auto "$work/odd.txt")" = "$odd/scrivserve" ] || { echo "FAIL: not started from $odd"; exit 1; }
' || exit 1
unset QUORINTH_DATA
echo "scrivserve: all checks passed"
