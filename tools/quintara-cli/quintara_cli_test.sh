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
mkdir -p "$dir/in" "$dir/R/Tidebox" "$dir/R/Conf"
"$make_files" "$dir/in"
R=$dir/R
cp "$dir/in/a1.dcm" "$dir/in/a2.dcm" "$dir/in/b1.dcm" "$dir/in/note.txt" "$dir/in/cut.dcm" "$R/Tidebox/"

out=$("$cli" --root "$R" import 2>"$dir/err") || fail "import exit"
printf "%s\n" "$out" | grep -q "^files=5	registered=3$" || fail "import: $out"
[ "$(printf "%s\n" "$out" | grep -c '^kept=')" -eq 1 ] || fail "kept lines: $out"
printf "%s\n" "$out" | grep -q "^kept=$R/Tidebox/cut.dcm$" || fail "the cut file is not the one kept: $out"
[ "$(ls "$R/Tidebox")" = "cut.dcm" ] || fail "received files left: $(ls "$R/Tidebox")"
list=$("$cli" --root "$R" list 2>/dev/null) || fail "list exit"
[ "$(printf "%s\n" "$list" | grep -c '^equipment	')" -eq 2 ] || fail "two equipment: $list"
printf "%s\n" "$list" | grep -q "images=3$" || fail "images: $list"

# A test table whose counter is 7: the next test is number 8.
mkdir -p "$R/Data/TestResultDB"
cp "$dir/in/TestInfo-7.tbl" "$R/Data/TestResultDB/TestInfo.tbl"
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

set +e
"$cli" >/dev/null 2>&1; [ $? -eq 2 ] || fail "no arguments"
"$cli" --root "$R" frob >/dev/null 2>&1; [ $? -eq 2 ] || fail "unknown command"
"$cli" --root "$R" record --equipment 1 >/dev/null 2>&1; [ $? -eq 2 ] || fail "record without its options"
set -e
echo "quintara-cli: all checks passed"
