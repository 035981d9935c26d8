#!/bin/sh
# quintara-cli over an installed tree: import from the received-files
# folder, list, record a test, approve it and delete a used image.
set -eu
cli=$1
make_files=$2
dump=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
mkdir -p "$dir/in" "$dir/m" "$dir/R/Tidebox" "$dir/R/Conf"
"$make_files" "$dir/in" "$dir/m"
R=$dir/R
# Scanner A's files come first: the files of one import register in the order
# their parallel loads finish, so equipment ids follow that order; importing
# scanner B later makes scanner A equipment 1 on every run.
cp "$dir/in/a1.dcm" "$dir/in/a2.dcm" "$dir/in/note.txt" "$dir/in/cut.dcm" "$R/Tidebox/"

# A fresh root: the first import makes the folders of the tree and finds the
# received-files folder empty; a new database is no error, nor is a path
# that is not there an import of nothing.
F=$dir/fresh
out=$("$cli" --root "$F" import 2>"$dir/err") || fail "fresh import exit: $(cat "$dir/err")"
[ "$out" = "files=0	registered=0" ] || fail "fresh import: $out"
[ -d "$F/Tidebox" ] && [ -d "$F/Data/TestResultDB" ] && [ -d "$F/Data/StudyDB" ] || fail "fresh folders: $(find "$F")"
cp "$dir/in/a1.dcm" "$F/Tidebox/"
out=$("$cli" --root "$F" import 2>>"$dir/err") || fail "second fresh import exit: $(cat "$dir/err")"
[ "$out" = "files=1	registered=1" ] || fail "second fresh import: $out"
"$cli" --root "$F" list >/dev/null 2>>"$dir/err" || fail "fresh list exit: $(cat "$dir/err")"
! grep -q '\[ERROR\]\|LoadDB failed' "$dir/err" || fail "a new database reported as failed: $(cat "$dir/err")"
set +e
"$cli" --root "$dir/none" import "$dir/no/such" >"$dir/out" 2>"$dir/err"; rc=$?
set -e
[ $rc -eq 2 ] || fail "import of a missing path: exit $rc $(cat "$dir/out")"
grep -q "$dir/no/such" "$dir/err" || fail "missing path not named: $(cat "$dir/err")"
[ ! -e "$dir/none" ] || fail "a refused import made folders"
mkdir -p "$dir/blocked" && touch "$dir/blocked/Tidebox"
set +e
"$cli" --root "$dir/blocked" import >/dev/null 2>"$dir/err"; rc=$?
set -e
[ $rc -eq 1 ] || fail "import without a received-files folder: exit $rc"

out=$("$cli" --root "$R" import 2>"$dir/err") || fail "import exit"
printf "%s\n" "$out" | grep -q "^files=4	registered=2$" || fail "import: $out"
[ "$(printf "%s\n" "$out" | grep -c '^kept=')" -eq 1 ] || fail "kept lines: $out"
printf "%s\n" "$out" | grep -q "^kept=$R/Tidebox/cut.dcm$" || fail "the cut file is not the one kept: $out"
[ "$(ls "$R/Tidebox")" = "cut.dcm" ] || fail "received files left: $(ls "$R/Tidebox")"
cp "$dir/in/b1.dcm" "$R/Tidebox/"
out=$("$cli" --root "$R" import 2>"$dir/err") || fail "second import exit"
printf "%s\n" "$out" | grep -q "^files=2	registered=1$" || fail "second import: $out"
[ "$(ls "$R/Tidebox")" = "cut.dcm" ] || fail "received files left: $(ls "$R/Tidebox")"
list=$("$cli" --root "$R" list 2>/dev/null) || fail "list exit"
[ "$(printf "%s\n" "$list" | grep -c '^equipment	')" -eq 2 ] || fail "two equipment: $list"
printf "%s\n" "$list" | grep -q "images=3$" || fail "images: $list"

# A test table whose counter is 7: the next test is number 8.
mkdir -p "$R/Data/TestResultDB"
cp "$dir/in/TestInfo-7.tbl" "$R/Data/TestResultDB/TestInfo.tbl"
# An image item without its images is refused before anything is written.
set +e
"$cli" --root "$R" record --equipment 1 --category 0 --item 0 --thickness 5000 --text 1.0 >/dev/null 2>&1; rc=$?
set -e
[ $rc -eq 2 ] || fail "record of an image item without images: exit $rc"
cmp -s "$dir/in/TestInfo-7.tbl" "$R/Data/TestResultDB/TestInfo.tbl" || fail "test table written without images"
[ ! -e "$R/Data/TestResultDB/001/008" ] || fail "test folder written without images"
out=$("$cli" --root "$R" record --equipment 1 --category 0 --item 0 --thickness 5000 --text 12.34 \
      "$dir/in/a1.dcm" 2>/dev/null) || fail "record exit"
[ "$out" = "test_no=8" ] || fail "record: $out"
info=$("$dump" "$R/Data/TestResultDB/TestInfo.tbl")
printf "%s\n" "$info" | grep -q '^w5=8$' || fail "counter: $info"
printf "%s\n" "$info" | grep -q 'slot=0	test_no=8	equipment_id=1	path=\\TestResultDB\\001\\008\\TestResult.dat' || fail "row: $info"
result=$("$dump" "$R/Data/TestResultDB/001/008/TestResult.dat")
printf "%s\n" "$result" | grep -q 'test_item=0	sub_item=0	thickness_um=5000	value_text=12.34	image_path=\\TestResultDB\\001\\008\\001_008_000_05000.png' \
  || fail "result row: $result"
[ -f "$R/Data/TestResultDB/001/008/001_008_000_05000.png" ] || fail "result image"
"$dump" "$R/Data/TestResultDB/TestImageInfo.tbl" | grep -q 'test_no=8	test_item=0	thickness_um=5000	path=\\StudyDB\\' \
  || fail "test image table"
"$dump" "$R/Data/TestResultDB/Equipment.tbl" | grep -q 'id=1	.*latest_test_no=8' || fail "latest test"

"$cli" --root "$R" approve --equipment 1 --safety "安全 太郎" --performer "実施 花子" 2>/dev/null || fail "approve"
[ -f "$R/Data/TestResultDB/001/BasicValueInfo.dat" ] || fail "no basic values"
"$dump" "$R/Data/TestResultDB/001/BasicValueInfo.dat" | grep -q 'value_text=12.34' || fail "basic value"
"$cli" --root "$R" list 2>/dev/null | grep -q "^test	no=8	equipment=1	category=0	rows=1	fix_date=....\/..\/..$" || fail "test line"
# An approved test keeps its approvers and fix date.
cp "$R/Data/TestResultDB/001/008/TestResult.dat" "$dir/approved.dat"
set +e
"$cli" --root "$R" approve --equipment 1 --safety "別 人" --performer "別 人" >/dev/null 2>"$dir/err"; rc=$?
set -e
[ $rc -eq 1 ] || fail "second approval: exit $rc"
grep -q "approved already" "$dir/err" || fail "second approval: $(cat "$dir/err")"
cmp -s "$dir/approved.dat" "$R/Data/TestResultDB/001/008/TestResult.dat" || fail "approval overwritten"

# Deleting the image used by the test asks first.
ids=$("$cli" --root "$R" list 2>/dev/null | grep "^image	.*uid=2.25.314159265358979.1.1	" | head -1 |
      sed 's/^image	id=\([0-9]*\)	equipment=[0-9]*	study=\([0-9]*\)	series=\([0-9]*\).*/\2:\3:\1/')
out=$("$cli" --root "$R" delete --images "$ids" 2>"$dir/err") || fail "delete exit"
[ "$out" = "deleted=0" ] || fail "delete without --yes: $out"
grep -q "^prompt: " "$dir/err" || fail "no confirmation asked"
"$cli" --root "$R" list 2>/dev/null | grep -q "images=3$" || fail "deleted without --yes"
out=$("$cli" --root "$R" delete --images "$ids" --yes 2>/dev/null) || fail "delete --yes exit"
[ "$out" = "deleted=1" ] || fail "delete --yes: $out"
"$cli" --root "$R" list 2>/dev/null | grep -q "images=2$" || fail "not deleted"

# Measuring without a database: a wire of spread 0.75 mm, whose MTF 50 % and
# 10 % are 0.187391 / 0.75 and 0.341541 / 0.75 LP/mm, on two matrices.
within() {  # value truth relative-tolerance
  awk -v v="$1" -v t="$2" -v r="$3" 'BEGIN { d = (v - t) / t; if (d < 0) d = -d; exit !(d < r) }'
}
for f in wire512 wire1024; do
  out=$("$cli" analyze --item 6 "$dir/m/$f.dcm" 2>/dev/null) || fail "analyze $f exit"
  v1=$(printf "%s\n" "$out" | sed -n 's/^value1=//p')
  v2=$(printf "%s\n" "$out" | sed -n 's/^value2=//p')
  within "$v1" 0.249855 0.05 || fail "$f MTF 50 %: $out"
  within "$v2" 0.455388 0.05 || fail "$f MTF 10 %: $out"
  printf "%s\n" "$out" | grep -q '^error_no=0$' || fail "$f error_no: $out"
done
# Two images of one series: both measured, each row with its own instance.
out=$("$cli" analyze --item 0 "$dir"/m/noise2.dcm "$dir"/m/noise4.dcm 2>/dev/null) || fail "noise exit"
[ "$(printf "%s\n" "$out" | grep '^row=' | cut -f1 | tr '\n' ' ')" = "row=2 row=4 " ] || fail "noise rows: $out"
v1=$(printf "%s\n" "$out" | sed -n 's/^value1=//p')
within "$v1" 10 0.03 || fail "noise: $out"
set +e
"$cli" analyze --item 0 "$dir"/m/noise*.dcm >/dev/null 2>"$dir/err"; rc=$?
set -e
[ $rc -eq 1 ] || fail "six noise images exit $rc"
grep -q '^6個以上の画像が選択されています。選択できる画像は最大5個です。$' "$dir/err" || fail "message 1: $(cat "$dir/err")"
# Two series of one study (image ids are numbered per series): refused as
# the selection refuses an image it does not find, never the first file's
# image measured in the second's place.
two_series() {  # what... ; the command's output must be empty, exit 1
  set +e
  out=$("$@" 2>"$dir/err"); rc=$?
  set -e
  [ $rc -eq 1 ] && [ -z "$out" ] || fail "two series: exit $rc: $out"
  grep -q '^エラー：データ不整合です。$' "$dir/err" || fail "two series message: $(cat "$dir/err")"
  grep -q "wire512.dcm is of another series" "$dir/err" || fail "two series file: $(cat "$dir/err")"
}
two_series "$cli" analyze --item 0 "$dir/m/noise1.dcm" "$dir/m/wire512.dcm"
set +e
"$cli" analyze --item 0 "$dir/in/note.txt" >/dev/null 2>&1; rc=$?
set -e
[ $rc -eq 2 ] || fail "not a DICOM image: exit $rc"

# Recorded from the analysis of a registered image, and written as CSV.
out=$("$cli" --root "$R" import "$dir/m/wire512.dcm" 2>"$dir/err") || fail "import wire: $(cat "$dir/err")"
[ "$out" = "files=1	registered=1" ] || fail "import wire: $out $(cat "$dir/err")"
out=$("$cli" --root "$R" record --equipment 1 --category 0 --item 6 "$dir/m/wire512.dcm" 2>"$dir/err") \
  || fail "record analysis exit: $out $(cat "$dir/err")"
no=$(printf "%s\n" "$out" | sed -n 's/^test_no=//p')
"$cli" --root "$R" import "$dir/m/noise1.dcm" >/dev/null 2>&1 || fail "import noise1"
tests=$("$cli" --root "$R" list 2>/dev/null | grep '^test	')
two_series "$cli" --root "$R" record --equipment 1 --category 0 --item 0 "$dir/m/noise1.dcm" "$dir/m/wire512.dcm"
two_series "$cli" --root "$R" csv "$dir/two.csv" --equipment 1 --category 0 --item 4 "$dir/m/noise1.dcm" "$dir/m/wire512.dcm"
[ ! -e "$dir/two.csv" ] || fail "csv of two series written"
# The values of a measured item are its analysis' own.
set +e
"$cli" --root "$R" record --equipment 1 --category 0 --item 6 --value1 1 --value2 2 "$dir/m/wire512.dcm" >/dev/null 2>&1
rc=$?
set -e
[ $rc -eq 2 ] || fail "values for a measured item: exit $rc"
[ "$("$cli" --root "$R" list 2>/dev/null | grep '^test	')" = "$tests" ] || fail "refused records changed the tests"
result=$("$dump" "$R/Data/TestResultDB/001/$(printf %03d "$no")/TestResult.dat")
[ "$(printf "%s\n" "$result" | grep -c 'test_item=6	sub_item=[01]	thickness_um=5000	value_text=0\.[0-9][0-9]LP/mm	')" -eq 2 ] \
  || fail "two LP/mm rows: $result"
csv=$dir/out.csv
"$cli" --root "$R" csv "$csv" --equipment 1 --category 0 --item 6 "$dir/m/wire512.dcm" >/dev/null 2>&1 || fail "csv exit"
iconv -f CP932 -t UTF-8 "$csv" | grep -q '^"試験項目","空間分解能(金属線)"'"$(printf '\r')"'$' || fail "csv labels"
[ "$(grep -c "$(printf '\r')\$" "$csv")" -eq "$(wc -l < "$csv")" ] || fail "csv line ends"
[ ! -e "$csv.\$tmp" ] && [ ! -e "$csv.\$bak" ] || fail "csv leftovers"
cp "$csv" "$dir/keep.csv"
set +e
"$cli" --root "$R" csv "$csv" --equipment 1 --category 0 --item 0 "$dir/m/noise1.dcm" >/dev/null 2>&1; rc=$?
set -e
[ $rc -eq 1 ] || fail "csv of item 0 exit $rc"
cmp -s "$csv" "$dir/keep.csv" || fail "csv of item 0 changed the file"

# A scanner whose model is "=1+2" (station "@SUM(A1)", kernel "+cmd|x"): a
# CSV reader gets the texts with the apostrophe that keeps a spreadsheet from
# running them; the numbers stay bare.
out=$("$cli" --root "$R" import "$dir/m/formula.dcm" 2>"$dir/err") || fail "import formula: $(cat "$dir/err")"
[ "$out" = "files=1	registered=1" ] || fail "import formula: $out"
fid=$("$cli" --root "$R" list 2>/dev/null | sed -n 's/^equipment	id=\([0-9]*\)	.*model==1+2	.*/\1/p')
[ -n "$fid" ] || fail "no equipment of model =1+2: $("$cli" --root "$R" list 2>/dev/null | grep '^equipment')"
fcsv=$dir/formula.csv
"$cli" --root "$R" csv "$fcsv" --equipment "$fid" --category 0 --item 6 "$dir/m/formula.dcm" >/dev/null 2>&1 || fail "formula csv exit"
iconv -f CP932 -t UTF-8 "$fcsv" | grep -q "^\"装置名\",\"'=1+2\"$(printf '\r')\$" || fail "model cell: $(iconv -f CP932 -t UTF-8 "$fcsv" | head -3)"
cells=$(iconv -f CP932 -t UTF-8 "$fcsv" | python3 -c '
import csv, sys
rows = list(csv.reader(sys.stdin))
print("|".join(r[1] for r in rows if r and r[0] in ("装置名", "ステーション名", "関数", "管電圧[kV]")))')
[ "$cells" = "'=1+2|'@SUM(A1)|120|'+cmd|x" ] || fail "cells as a CSV reader reads them: $cells"

set +e
"$cli" >/dev/null 2>&1; [ $? -eq 2 ] || fail "no arguments"
"$cli" --root "$R" frob >/dev/null 2>&1; [ $? -eq 2 ] || fail "unknown command"
"$cli" --root "$R" record --equipment 1 >/dev/null 2>&1; [ $? -eq 2 ] || fail "record without its options"
set -e
echo "quintara-cli: all checks passed"
