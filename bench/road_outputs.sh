#!/bin/bash
# usage: road_outputs.sh KWTOOL PAGES_FOLDER OUT_FOLDER [JOBS]
# Runs the recognition road (default and noengine) over every page PAGES_FOLDER/*.tif and
# keeps what it made per page: the text export, the words dump and the image + hidden text
# PDF (its creation date and file ID blanked, the two things that change from run to run).
# Two folders made by two builds compare with `diff -r`: a change meant only to make the
# road faster must leave them identical.
set -u
KWTOOL=$(readlink -f "$1"); PAGES=$(readlink -f "$2"); OUT=$3; JOBS=${4:-4}
mkdir -p "$OUT"; OUT=$(readlink -f "$OUT")
one() {
  local kwtool=$1 out=$2 tif=$3 strategy=$4
  local p; p=$(basename "$tif" .tif)
  local d=$out/$strategy w=$out/$strategy/$p.work
  mkdir -p "$w"   # a work folder of its own: work image names keep only 5 letters of the page's
  OMP_THREAD_LIMIT=1 timeout 300 "$kwtool" run --strategy "$strategy" --text "$d/$p.txt" --dump words \
    --output "$w/$p" --format 2 "$tif" >"$d/$p.words" 2>"$d/$p.err"
  echo "exit $?" >>"$d/$p.err"
  if [ -f "$w/$p.pdf" ]; then
    sed -e 's/^\/CreationDate (D:[0-9+'"'"']*)/\/CreationDate ()/' -e 's/^\/ID \[<[0-9a-f]*><[0-9a-f]*>\]/\/ID []/' \
      "$w/$p.pdf" >"$d/$p.pdf.norm"
  fi
  rm -rf "$w"
}
export -f one
for tif in "$PAGES"/*.tif; do
  for s in default noengine; do printf '%s\0%s\0' "$tif" "$s"; done
done | xargs -0 -n2 -P "$JOBS" bash -c 'one "$0" "$1" "$2" "$3"' "$KWTOOL" "$OUT"
