#!/bin/sh
# phantom_set as a new user runs it: its usage, then its files imported into
# an installed tree and every item measured from images run on them, each
# value against the phantom's own.
set -eu
set_tool=$1
cli=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
cd "$dir"

out=$("$set_tool" --help) || fail "--help exit"
printf "%s\n" "$out" | grep -q '^usage: phantom_set DIR$' || fail "--help: $out"
[ ! -e ./--help ] || fail "--help made a folder"
set +e
"$set_tool" >/dev/null 2>&1; rc1=$?
"$set_tool" -x >/dev/null 2>&1; rc2=$?
set -e
[ $rc1 -eq 2 ] && [ $rc2 -eq 2 ] || fail "bad arguments exit $rc1 $rc2"
[ ! -e ./-x ] || fail "-x made a folder"

mkdir -p R/Conf
files=$("$set_tool" R/Tidebox) || fail "phantom_set exit"
n=$(printf "%s\n" "$files" | wc -l)
[ "$n" -eq "$(ls R/Tidebox | wc -l)" ] || fail "printed $n files, wrote $(ls R/Tidebox | wc -l)"
# Every file is a CT image the import registers.
out=$("$cli" --root R import 2>/dev/null) || fail "import exit"
[ "$out" = "files=$n	registered=$n" ] || fail "import: $out"
[ -z "$(ls R/Tidebox)" ] || fail "left in Tidebox: $(ls R/Tidebox)"
"$cli" --root R list 2>/dev/null | grep -q "^equipment	.*QUINTARA QA" || fail "no equipment QUINTARA QA"

"$set_tool" in >/dev/null
within() {  # value truth tolerance (relative, or absolute when truth is 0)
  awk -v v="$1" -v t="$2" -v r="$3" 'BEGIN { d = t == 0 ? v : (v - t) / t; if (d < 0) d = -d; exit !(d < r) }'
}
# item, its files, then the truth and relative tolerance of value1 and of
# value2 ("-" for a value not checked).
measure() {
  item=$1
  files=$2
  out=$("$cli" analyze --item "$item" $files 2>"$dir/err") || fail "item $item exit: $out $(cat "$dir/err")"
  printf "%s\n" "$out" | grep -q '^error_no=0$' || fail "item $item: $out"
  v1=$(printf "%s\n" "$out" | sed -n 's/^value1=//p')
  v2=$(printf "%s\n" "$out" | sed -n 's/^value2=//p')
  echo "item $item: value1=$v1 value2=$v2"
  within "$v1" "$3" "$4" || fail "item $item value1 $v1, not $3"
  [ "$5" = "-" ] || within "$v2" "$5" "$6" || fail "item $item value2 $v2, not $5"
}
# Noise of 10 HU on water at 0 HU.
measure 0 "in/1_QA1_1_*.dcm" 10 0.05 - -
measure 1 "in/1_QA1_1_*.dcm" 0 1.0 - -
# The axial ramps show a 5.0 mm profile blurred by 0.6 mm: full widths at
# half and at a tenth of the peak 5.000 and 6.538 mm.
measure 3 "in/1_QA2_1_*.dcm" 5.000 0.03 6.538 0.05
# Bead and coin: 5.0 mm blurred by 0.8 mm, 5.004 and 7.052 mm.
measure 4 "in/1_QA3_1_*.dcm" 5.004 0.03 7.052 0.05
measure 5 "in/1_QA3_2_*.dcm" 5.004 0.01 7.052 0.02
# A wire of spread 0.75 mm: MTF 50 % and 10 % at 0.249855 and 0.455388 LP/mm.
# It lies exactly between pixel centres, where the turned profiles'
# bilinear samples average neighbours: it reads about 7 % low.
measure 6 "in/1_QA1_2_1_*.dcm" 0.249855 0.10 0.455388 0.10
echo "phantom_set: all checks passed"
