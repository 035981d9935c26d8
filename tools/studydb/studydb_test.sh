#!/bin/sh
# studydb on phantom files of two scanners: import, list, a second import,
# a missing image file, a cut study table and a deletion.
set -eu
db=$1
make_files=$2
dump=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
mkdir "$dir/in" "$dir/data"
"$make_files" "$dir/in"
data=$dir/data

out=$("$db" add "$data" "$dir/in/a1.dcm" "$dir/in/a2.dcm" "$dir/in/b1.dcm") || fail "add exit"
[ "$out" = "files=3	registered=3" ] || fail "add: $out"
list=$("$db" list "$data") || fail "list exit"
echo "$list" | grep -q "^counts	equipment=2	studies=2	series=2	images=3$" || fail "counts: $list"
[ "$(echo "$list" | grep -c "^image	.*	file=$data/StudyDB/")" -eq 3 ] || fail "image files: $list"
echo "$list" | grep -q "folder=$data/StudyDB/S_1_A_" || fail "sanitised study folder: $list"
echo "$list" | grep -q "folder=$data/StudyDB/表ソ_" || fail "two-byte study folder: $list"
[ -z "$(find "$data" -name '*.$tmp')" ] || fail "temporary names left"

out=$("$db" add "$data" "$dir/in/a1.dcm" "$dir/in/a2.dcm" "$dir/in/b1.dcm") || fail "second add exit"
[ "$out" = "files=3	registered=0" ] || fail "second add: $out"
"$dump" "$data/StudyDB/Study.tbl" | grep -q '^load=ok records=2$' || fail "record_dump Study.tbl"
"$dump" "$data/TestResultDB/Equipment.tbl" | grep -q '^load=ok records=2$' || fail "record_dump Equipment.tbl"

# An image file removed by hand: the rest still lists, a warning names it,
# its slot stays, and it comes back with its file.
# (an image of the series of two, a1.dcm)
file=$(echo "$list" | grep "^image	.*	uid=2.25.314159265358979.1.1	" | head -1 | sed 's/.*	file=//')
table=$(dirname "$file")/Image.tbl
mv "$file" "$dir/kept.dcm"
list=$("$db" list "$data" 2>"$dir/err") || fail "list with a missing file"
grep -q "$(basename "$file")" "$dir/err" || fail "no warning names the missing file"
echo "$list" | grep -q "images=2$" || fail "missing file: $list"
out=$("$db" add "$data" "$dir/in/c1.dcm" 2>/dev/null) || fail "add c1"
[ "$out" = "files=1	registered=1" ] || fail "add c1: $out"
"$dump" "$table" | grep -q '^load=ok records=2$' || fail "slot of the missing image lost"
mv "$dir/kept.dcm" "$file"
"$db" list "$data" | grep -q "^counts	equipment=2	studies=3	series=3	images=4$" || fail "image did not come back"

# A cut study table: list fails; the next add registers, keeps it aside,
# writes a new one and still fails, naming the table.
folders=$(ls "$data/StudyDB" | grep -v '\.tbl')
size=$(stat -c %s "$data/StudyDB/Study.tbl")
head -c $((size - 10)) "$data/StudyDB/Study.tbl" > "$dir/cut.tbl"
cp "$dir/cut.tbl" "$data/StudyDB/Study.tbl"
set +e
"$db" list "$data" >/dev/null 2>"$dir/err"
rc=$?
set -e
[ $rc -eq 1 ] || fail "list of a cut table exit $rc"
grep -q "Study.tbl" "$dir/err" || fail "no message names the cut table"
set +e
out=$("$db" add "$data" "$dir/in/d1.dcm" 2>"$dir/err")
rc=$?
set -e
[ $rc -eq 1 ] || fail "add after the cut: exit $rc"
grep -q "^studydb: .*Study.tbl could not be loaded$" "$dir/err" || fail "no line names the refused table: $(cat "$dir/err")"
[ "$out" = "files=1	registered=1" ] || fail "add after the cut: $out"
cmp "$dir/cut.tbl" "$data/StudyDB/Study.tbl.damaged" || fail "damaged table not kept"
for f in $folders; do [ -d "$data/StudyDB/$f" ] || fail "study folder $f gone"; done
"$db" list "$data" | grep -q "studies=1	" || fail "new table"

# Deleting the only image of the new study removes its series and study.
list=$("$db" list "$data")
ids=$(echo "$list" | grep "^image	" | head -1 | sed 's/^image	id=\([0-9]*\)	equipment=[0-9]*	study=\([0-9]*\)	series=\([0-9]*\).*/\2 \3 \1/')
# What is not there is named and nothing is deleted: a study, a series of
# it, an image of its series, at each level.
set -- $ids
for args in "0 0 99" "99 0 1" "$1 99 1" "$1 $2 99" "0 0 $1,99"; do
  set +e
  "$db" delete "$data" $args >/dev/null 2>"$dir/err"
  rc=$?
  set -e
  [ $rc -eq 1 ] || fail "delete $args: exit $rc"
  grep -q "^studydb: no .*99" "$dir/err" || fail "delete $args: $(cat "$dir/err")"
  [ "$("$db" list "$data")" = "$list" ] || fail "delete $args changed the database"
done
"$db" delete "$data" $ids || fail "delete"
"$db" list "$data" | grep -q "studies=0	series=0	images=0$" || fail "after delete"
[ "$(stat -c %s "$data/StudyDB/Study.tbl")" -eq 512 ] || fail "empty Study.tbl"

set +e
"$db" >/dev/null 2>&1; [ $? -eq 2 ] || fail "no arguments"
"$db" delete "$data" 0 3 1 >/dev/null 2>&1; [ $? -eq 2 ] || fail "series without a study"
"$db" frob "$data" >/dev/null 2>&1; [ $? -eq 2 ] || fail "unknown command"
set -e
echo "studydb: all checks passed"
