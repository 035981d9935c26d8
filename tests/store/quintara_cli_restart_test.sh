#!/bin/sh
# The database across processes, through quintara-cli: what one run
# registers, the next run lists, whatever the length of its texts and the
# order of the equipment table.
set -eu
cli=$1
make_files=$2
dump=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
mkdir -p "$dir/in"
"$make_files" "$dir/in"
fresh() { rm -rf "$R"; mkdir -p "$R/Tidebox"; }
import() { cp "$dir/in/$1" "$R/Tidebox/" && "$cli" --root "$R" import 2>/dev/null; }
list() { "$cli" --root "$R" list 2>/dev/null; }

# A Study ID of 22 bytes (its field holds 16): listed again, registered once.
R=$dir/j
fresh
[ "$(import j1.dcm)" = "files=1	registered=1" ] || fail "first import"
out=$(list)
printf "%s\n" "$out" | grep -q "^study	.*study_id=受入試験２０２４	" || fail "study: $out"
printf "%s\n" "$out" | grep -q "^counts	equipment=1	studies=1	series=1	images=1$" || fail "counts: $out"
[ "$(import j1.dcm)" = "files=1	registered=0" ] || fail "second import registered again"
list | grep -q "^counts	equipment=1	studies=1	series=1	images=1$" || fail "after the second import"

# Two scanners of one make and model, the one without Station Name first;
# the equipment table in the other order (a page-0 sort by station,
# descending, written by a recorded test), a test on each.
R=$dir/n
fresh
import n0.dcm >/dev/null && import n1.dcm >/dev/null
python3 - "$R/Data/TestResultDB/Equipment.tbl" <<'EOF'
import sys
p = sys.argv[1]
b = bytearray(open(p, 'rb').read())
b[512:1024], b[1024:1536] = b[1024:1536], b[512:1024]
open(p, 'wb').write(b)
EOF
"$cli" --root "$R" record --equipment 1 --category 0 --item 0 --thickness 5000 --text 4.20 "$dir/in/n0.dcm" \
  >/dev/null 2>&1 || fail "record on the scanner without station"
"$cli" --root "$R" record --equipment 2 --category 0 --item 0 --thickness 5000 --text 5.10 "$dir/in/n1.dcm" \
  >/dev/null 2>&1 || fail "record on the other scanner"
"$dump" "$R/Data/TestResultDB/Equipment.tbl" | grep -q "^slot=0	id=2	" || fail "table order"
out=$(list)
printf "%s\n" "$out" | grep -q "^equipment	id=1	manufacturer=MakerN	model=MMakerN	station=	latest_test=1	" || fail "no-station scanner: $out"
printf "%s\n" "$out" | grep -q "^equipment	id=2	manufacturer=MakerN	model=MMakerN	station=ST-N	latest_test=2	" || fail "ST-N: $out"
printf "%s\n" "$out" | grep -q "^study	id=[0-9]*	equipment=1	.*study_id=N0	" || fail "N0 study: $out"
printf "%s\n" "$out" | grep -q "^study	id=[0-9]*	equipment=2	.*study_id=N1	" || fail "N1 study: $out"
printf "%s\n" "$out" | grep -q "^test	no=1	equipment=1	" || fail "test 1: $out"
printf "%s\n" "$out" | grep -q "^test	no=2	equipment=2	" || fail "test 2: $out"

# A Station Name of 18 bytes (its field holds 16), imported in two processes: one scanner.
R=$dir/t
fresh
import t1.dcm >/dev/null && import t2.dcm >/dev/null
out=$(list)
printf "%s\n" "$out" | grep -q "^counts	equipment=1	studies=2	series=2	images=2$" || fail "one scanner: $out"
[ "$("$dump" "$R/Data/TestResultDB/Equipment.tbl" | grep -c '^slot=')" -eq 1 ] || fail "a second scanner was stored"

# A data folder inside the received-files folder: refused, nothing changed.
R=$dir/nested
fresh
mkdir -p "$R/Conf"
printf '[Quintara]\r\nDataFolder=%s\r\n' "$R/Tidebox/Data" > "$R/Conf/Quintara.ini"
cp "$dir/in/a1.dcm" "$R/Tidebox/"
if "$cli" --root "$R" import >/dev/null 2>"$dir/err"; then fail "nested folders imported"; fi
grep -q "受信フォルダ\[" "$dir/err" || fail "no message: $(cat "$dir/err")"
[ "$(ls "$R/Tidebox")" = "a1.dcm" ] || fail "the received-files folder changed: $(ls "$R/Tidebox")"
echo ok
