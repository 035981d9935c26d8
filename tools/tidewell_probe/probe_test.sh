#!/bin/sh
# Runs tidewell_probe as a reviewer would and checks what it prints and
# writes. Usage: probe_test.sh PATH_TO_TIDEWELL_PROBE
set -u
probe=$1
dir=$(mktemp -d)
block="tidewell-probe-test-$$"
trap 'rm -rf "$dir"; rm -f "/dev/shm/$block.filemap" "/dev/shm/$block.mutex"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# log: a new file with the byte-order mark, the line in UTF-16LE with CR LF.
out=$("$probe" log "$dir/ログ" 1 '受信 100% %s') || fail "log exit $?"
file="$dir/ログ/Tidewell_$(date +%Y%m%d)_00001.log"
[ "$out" = "file=$file" ] || fail "log printed '$out', want 'file=$file'"
[ "$(head -c 2 "$file" | od -An -tx1 | tr -d ' ')" = "fffe" ] || fail "no byte-order mark"
text=$(iconv -f UTF-16 -t UTF-8 "$file")
echo "$text" | grep -Eq '^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} : \[INFO\] 受信 100% %s'"$(printf '\r')"'$' \
  || fail "log line '$text'"
"$probe" log "$dir/ログ" 2 'second' >/dev/null || fail "second log line"
[ "$(iconv -f UTF-16 -t UTF-8 "$file" | grep -c "$(printf '\r')\$")" = 2 ] || fail "two CRLF lines"
[ "$(od -An -tx1 "$file" | tr -d ' \n' | grep -o fffe | wc -l)" = 1 ] || fail "one mark only"
"$probe" log "$dir" x y >/dev/null 2>&1; [ $? = 2 ] || fail "bad level accepted"

# stamp and status: slot 0 index 0 set, everything else 0; 120 bytes, 0644.
"$probe" status "$block" >/dev/null 2>"$dir/err"; rc=$?
[ $rc = 1 ] && [ -s "$dir/err" ] || fail "status of a missing block: exit $rc"
"$probe" stamp "$block" 0 0 || fail "stamp exit $?"
"$probe" status "$block" >"$dir/status" || fail "status exit $?"
[ "$(wc -l <"$dir/status")" = 10 ] || fail "ten slots"
head -1 "$dir/status" | grep -Eq '^slot=0 [1-9][0-9]* 0 0$' || fail "slot 0: $(head -1 "$dir/status")"
[ "$(tail -n +2 "$dir/status" | grep -Evc '^slot=[1-9] 0 0 0$')" = 0 ] || fail "other slots: $(cat "$dir/status")"
[ "$(stat -c '%s %A' "/dev/shm/$block.filemap")" = "120 -rw-r--r--" ] || fail "block file $(stat -c '%s %A' "/dev/shm/$block.filemap")"
"$probe" stamp "$block" 9 2 || fail "stamp 9 2"
"$probe" status "$block" | tail -1 | grep -Eq '^slot=9 0 0 [1-9][0-9]*$' || fail "slot 9 after stamp"
"$probe" status "$block" | head -1 | grep -Eq '^slot=0 [1-9][0-9]* 0 0$' || fail "slot 0 kept"
TIDEWELL_STATUS_BLOCK=$block "$probe" status | head -1 | grep -q '^slot=0 [1-9]' || fail "name from the environment"
"$probe" stamp "$block" 10 0 2>/dev/null; [ $? = 2 ] || fail "slot 10 accepted"

# config: a hand-written CP932 file keeps its other sections when saved.
printf '[Other]\r\nA=1\r\n\r\n[receive]\r\nportno=104\r\nStoreFolder=C:\\受信\r\nDiskLimitSize=abc\r\n' \
  | iconv -f UTF-8 -t CP932 >"$dir/Tidewell.ini"
want=$(printf 'PortNo=104\nStoreFolder=C:\\受信\nLogFolder=\nDiskLimitSize=0')
[ "$("$probe" config "$dir/Tidewell.ini")" = "$want" ] || fail "config printed '$("$probe" config "$dir/Tidewell.ini")'"
"$probe" config "$dir/Tidewell.ini" --set LogFolder='D:\ログ\' --set DiskLimitSize=-1 --save >/dev/null || fail "config --save"
saved=$(iconv -f CP932 -t UTF-8 "$dir/Tidewell.ini" | tr -d '\r')
want=$(printf '[Other]\nA=1\n\n[receive]\nportno=104\nStoreFolder=C:\\受信\nDiskLimitSize=-1\nLogFolder=D:\\ログ\\')
[ "$saved" = "$want" ] || fail "saved file '$saved'"
"$probe" config "$dir/Tidewell.ini" --set Bogus=1 >/dev/null 2>&1; [ $? = 2 ] || fail "unknown key accepted"

# Four processes saving one file at once, 15 times each: every other line is
# kept and nothing is left beside the file.
mkdir "$dir/shared"
printf '; notes\r\n[Receive]\r\nPortNo=104\r\nStoreFolder=C:\\T\r\nLogFolder=C:\\L\r\nDiskLimitSize=10\r\n\r\n[Other]\r\nA=1\r\n' \
  >"$dir/shared/Tidewell.ini"
for p in 1 2 3 4; do
  (for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15; do
     "$probe" config "$dir/shared/Tidewell.ini" --set PortNo=$((p * 100 + i)) --save >/dev/null 2>&1
   done) &
done
wait
saved=$(tr -d '\r' <"$dir/shared/Tidewell.ini" | sed 's/^PortNo=[1-4]15$/PortNo=last/')
want=$(printf '; notes\n[Receive]\nPortNo=last\nStoreFolder=C:\\T\nLogFolder=C:\\L\nDiskLimitSize=10\n\n[Other]\nA=1')
[ "$saved" = "$want" ] || fail "file saved by four processes '$saved'"
[ "$(ls -A "$dir/shared")" = "Tidewell.ini" ] || fail "left beside the file: $(ls -A "$dir/shared")"

[ $failures = 0 ] && echo "tidewell_probe: all checks passed"
exit $failures
