#!/usr/bin/env bash
# RR's model rr_scr.db remade from seeded glyph sheets:
#   recognizer/data/rr/train.sh KWTOOL WORKDIR [OUT.db]
# Sheets of tools/mkpages.py --sheet --classes for every training form of
# recognizer/data/train/fonts.tsv (fonts-liberation2 held out) at the ems
# below, clean and degraded, cut by kwtool glyphs cut and trained by
# kwtool rr train. The same tools give the same bytes.
set -euo pipefail
kwtool=$1
work=$2
out=${3:-$(dirname "$0")/rr_scr.db}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
mkdir -p "$work"
forms=$(awk -F'\t' 'NR > 1 && $1 != "package" && $1 !~ /^#/ && $1 != "fonts-liberation2" {print $2}' "$root/recognizer/data/train/fonts.tsv")
jobs=""
seed=1
for form in $forms; do
  for em in 18 24 32 44 60; do
    for degrade in none all; do
      name="$work/$form-$em-$degrade"
      jobs="$jobs $name:$form:$em:$degrade:$seed"
      seed=$((seed + 1))
    done
  done
done
make_one() {
  IFS=: read -r name form em degrade seed <<<"$1"
  if [ ! -s "$name.glyphs" ]; then
    args=(--sheet --em "$em" --font "$form" --classes --accents --seed "$seed")
    [ "$degrade" = none ] || args+=(--degrade "$degrade")
    /usr/bin/python3 "$root/tools/mkpages.py" "${args[@]}" "$name.tif" >/dev/null
    "$kwtool" glyphs cut "$name.tif" "$name.glyphs" >/dev/null
  fi
}
export -f make_one
export kwtool root
printf '%s\n' $jobs | xargs -P 4 -I{} bash -c 'make_one "$1"' _ {}
sets=()
for j in $jobs; do sets+=("${j%%:*}.glyphs"); done
"$kwtool" rr train "$out" "${sets[@]}"
