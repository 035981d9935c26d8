#!/bin/sh
# The package's own files: Quintara.bat starts the receiver in the background
# and then the main application, both from its own folder, from wherever it
# is started; the settings templates hold what the receiver needs to listen.
# Usage: package_files_test.sh INSTALLER_PACKAGE_SOURCE_DIR
set -u
src=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

mkdir -p "$dir/I/bin" "$dir/elsewhere"
cp "$src/Quintara.bat" "$dir/I/bin/"
cat >"$dir/I/bin/Tidewell" <<'SH'
#!/bin/sh
sleep 0.2
echo "receiver $*" >"$(dirname "$0")/tidewell.ran"
SH
cat >"$dir/I/bin/Quintara" <<'SH'
#!/bin/sh
echo "main $*" >"$(dirname "$0")/quintara.ran"
SH
chmod 755 "$dir/I/bin/Tidewell" "$dir/I/bin/Quintara"
(cd "$dir/elsewhere" && "$dir/I/bin/Quintara.bat" a1) || fail "Quintara.bat exit $?"
[ "$(cat "$dir/I/bin/quintara.ran" 2>/dev/null)" = "main a1" ] || fail "main application not started"
# The receiver runs in the background: the script does not wait for it.
[ -e "$dir/I/bin/tidewell.ran" ] && fail "Quintara.bat waited for the receiver"
i=0
while [ ! -e "$dir/I/bin/tidewell.ran" ] && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
[ "$(cat "$dir/I/bin/tidewell.ran" 2>/dev/null)" = "receiver " ] || fail "receiver not started"

tr -d '\r' <"$src/Tidewell.ini" >"$dir/t.ini"
grep -qx 'PortNo=11112' "$dir/t.ini" || fail "Tidewell.ini: no PortNo=11112"
grep -qx 'DiskLimitSize=10' "$dir/t.ini" || fail "Tidewell.ini: no DiskLimitSize=10"
[ "$(head -1 "$dir/t.ini")" = "[Receive]" ] || fail "Tidewell.ini: no [Receive] section first"
tr -d '\r' <"$src/Saltmere.ini" >"$dir/s.ini"
grep -qx '\*/Verification_ILE/Verification_ELE/CTImage_ILE/CTImage_ELE' "$dir/s.ini" || fail "Saltmere.ini: caller rule"
for p in "Verification_ILE/1.2.840.10008.1.1/1.2.840.10008.1.2/" "Verification_ELE/1.2.840.10008.1.1/1.2.840.10008.1.2.1/" \
  "CTImage_ILE/1.2.840.10008.5.1.4.1.1.2/1.2.840.10008.1.2/" "CTImage_ELE/1.2.840.10008.5.1.4.1.1.2/1.2.840.10008.1.2.1/"; do
  grep -q "^$p" "$dir/s.ini" || fail "Saltmere.ini: no rule $p"
done
[ "$(tr -cd '\r' <"$src/Saltmere.ini" | wc -c)" -gt 0 ] || fail "Saltmere.ini without CR LF"

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "package files: all cases passed"
