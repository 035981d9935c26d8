#!/bin/sh
# record_dump on golden files of every kind: each loads, and a resave gives
# the same bytes (the study, series and image tables but for their
# save-time words 5 and 6, bytes 20 to 27). Damaged copies are refused.
set -eu
dump=$1
make_fixtures=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$make_fixtures" "$dir"
fail() { echo "FAIL: $*" >&2; exit 1; }

for f in Equipment.tbl Study.tbl Series.tbl Image.tbl TestInfo.tbl TestImageInfo.tbl TestResult.dat \
         AccompanyingDocInfo.dat BasicValueInfo.dat; do
  out=$("$dump" "$dir/$f") || fail "$f exit $?"
  echo "$out" | grep -q '^load=ok records=[1-9]' || fail "$f: $out"
  echo "$out" | grep -q '^slot=0	' || fail "$f: no slot line"
  "$dump" --resave "$dir/out-$f" "$dir/$f" >/dev/null || fail "$f resave"
  case $f in
    Study.tbl|Series.tbl|Image.tbl)
      cmp -n 20 "$dir/out-$f" "$dir/$f" || fail "$f head differs"
      cmp -i 28 "$dir/out-$f" "$dir/$f" || fail "$f differs after the save-time words";;
    *) cmp "$dir/out-$f" "$dir/$f" || fail "$f differs";;
  esac
done

# Kinds named on the command line; a basic-value file read as reference.
"$dump" --kind reference "$dir/BasicValueInfo.dat" | grep -q '^load=ok records=3$' || fail "reference kind"
"$dump" --kind study "$dir/Equipment.tbl" | grep -q '^load=refused$' || fail "wrong kind accepted"
"$dump" "$dir/TestResult.dat" | grep -q '^block	equipment_id=1	test_no=7' || fail "block line"
"$dump" "$dir/Equipment.tbl" | grep -q 'manufacturer=表示ソ工業' || fail "UTF-8 text"
"$dump" "$dir/Image.tbl" | grep -q 'pixel_spacing=0.48828125,0.48828125' || fail "doubles"
"$dump" "$dir/Study.tbl" | grep -q 'registered=20240501100203.045' || fail "date-time"

for f in "$dir"/damaged-* "$dir/foreign.bin"; do
  set +e
  out=$("$dump" --resave "$dir/never" "$f" 2>/dev/null)
  rc=$?
  set -e
  [ $rc -eq 1 ] || fail "$f exit $rc"
  echo "$out" | grep -q '^load=refused$' || fail "$f: $out"
  [ ! -e "$dir/never" ] || fail "$f: a refused file was resaved"
done

# Bad arguments and unreadable files.
set +e
"$dump" >/dev/null 2>&1; [ $? -eq 2 ] || fail "no argument"
"$dump" --kind nothing "$dir/Study.tbl" >/dev/null 2>&1; [ $? -eq 2 ] || fail "bad kind"
"$dump" "$dir/missing" >/dev/null 2>&1; [ $? -eq 2 ] || fail "missing file"
"$dump" "$dir" >/dev/null 2>&1; [ $? -eq 2 ] || fail "folder"
set -e
echo "record_dump: all checks passed"
