#!/bin/sh
# Runs larkspan-cli as a reviewer would, on packages made here with gcab, and
# checks its message lines, exit codes and the installed tree.
# Usage: larkspan_cli_test.sh PATH_TO_LARKSPAN_CLI
set -u
cli=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# expect CODE "STDOUT" ARGS...: runs the tool, compares exit code and stdout.
expect() {
  code=$1; out=$2; shift 2
  got=$("$cli" "$@" 2>"$dir/err")
  rc=$?
  if [ "$rc" != "$code" ] || [ "$got" != "$out" ]; then
    fail "larkspan-cli $*: exit $rc (want $code), stdout '$got' (want '$out'), stderr '$(cat "$dir/err")'"
  fi
}

mkdir "$dir/src"
printf '#!/bin/sh\nexit 0\n' >"$dir/src/Quintara.bat"
printf '[Receive]\r\nPortNo=11112\r\nDiskLimitSize=10\r\n' >"$dir/src/Tidewell.ini"
printf '%%PDF-1.4\n' >"$dir/src/Help.pdf"
(cd "$dir/src" && gcab -c -z -n "$dir/Quintara.package" Quintara.bat Tidewell.ini Help.pdf) || fail "gcab"

create='message question yesno インストールフォルダが存在しません。\n作成しますか？'
done_='message information ok インストールが終了しました。'
base="--package $dir/Quintara.package --desktop $dir/desk --processes bash --system 6.1,AMD64"

# A fresh install.
expect 0 "$create
$done_" install --install "$dir/I" --data "$dir/D" $base --answer yes
[ -f "$dir/I/Help/Help.pdf" ] || fail "Help.pdf not in Help"
[ -x "$dir/I/bin/Quintara.bat" ] || fail "Quintara.bat not executable"
store=$(iconv -f CP932 "$dir/I/Conf/Tidewell.ini" | tr -d '\r' | grep '^StoreFolder=')
[ "$store" = "StoreFolder=$(printf '%s' "$dir/I/Tidebox" | tr / '\\')" ] || fail "Tidewell.ini: '$store'"
grep -q "^Exec=\"$dir/I/bin/Quintara.bat\"\$" "$dir/desk/QNR.desktop" || fail "desktop entry: $(cat "$dir/desk/QNR.desktop")"

# Over it: the recorded data folder is shown; Cancel stops, OK completes.
winD=$(printf '%s' "$dir/D" | tr / '\\')
installed="message information okcancel インストールフォルダには[Quintara]が既にインストールされています。\nデータフォルダは既存の設定[$winD]を使用します。"
expect 1 "$installed" install --install "$dir/I" --data "$dir/D2" $base --answer cancel
expect 0 "$installed
$done_" install --install "$dir/I" --data "$dir/D2" $base --answer ok
[ -e "$dir/D2" ] && fail "D2 made over an installation"

# A question without an answer left, an answer that does not fit.
expect 3 "$create" install --install "$dir/J" --data "$dir/D" $base
expect 2 "$create" install --install "$dir/J" --data "$dir/D" $base --answer ok
[ -e "$dir/J" ] && fail "J made without a yes"

# Refusals before any folder.
expect 1 "message error ok Windows 7以降の64ビットオペレーティングシステムにインストールして下さい。" \
  install --install "$dir/J" --data "$dir/D" $base --system 6.0,AMD64
expect 1 "message error ok 64ビットオペレーティングシステムにインストールして下さい。" \
  install --install "$dir/J" --data "$dir/D" $base --system 10.0,ARM64
expect 1 "message error ok Quintaraが起動中です。\nインストールを中止します。" \
  install --install "$dir/J" --data "$dir/D" $base --processes bash,Tidewell,Quintara

# A missing package fails after the folders.
expect 1 "$create
message error ok インストール中に異常が発生しました。\nインストールを中止します。" \
  install --install "$dir/K" --data "$dir/DK" $base --package "$dir/none.package" --answer yes
[ -d "$dir/K/Tidebox" ] || fail "folders of the failed install gone"
[ -z "$(ls "$dir/K/bin")" ] || fail "K/bin not empty: $(ls "$dir/K/bin")"

# A member "\x81/evil" (a lead byte before "/") into an installation whose
# bin holds an entry of the name it would pass through (the substitute
# character U+FFFD, here a link to another folder): the package is refused
# whole, nothing is extracted anywhere.
python3 - "$dir/evil.package" <<'PY' || fail "python cabinet"
import struct, sys
members = [(b"Quintara.bat", b"#!/bin/sh\nexit 0\n"), (b"Help.pdf", b"%PDF-1.4\n"), (b"\x81/evil", b"evil\n")]
data = b"".join(d for _, d in members)
files, offset = b"", 0
for name, d in members:
    files += struct.pack("<IIHHHH", len(d), offset, 0, 0x5A21, 0, 0x20) + name + b"\0"
    offset += len(d)
files_at = 36 + 8
data_at = files_at + len(files)
block = struct.pack("<IHH", 0, len(data), len(data)) + data
head = b"MSCF" + struct.pack("<IIIII", 0, data_at + len(block), 0, files_at, 0)
head += bytes([3, 1]) + struct.pack("<HHHHH", 1, len(members), 0, 0x1234, 0)
head += struct.pack("<IHH", data_at, 1, 0)
open(sys.argv[1], "wb").write(head + files + block)
PY
mkdir -p "$dir/L/bin" "$dir/elsewhere"
ln -s "$dir/elsewhere" "$dir/L/bin/$(printf '\357\277\275')"
expect 1 "message none yesno インストールフォルダが存在します。\nインストールしてよろしいですか？
message error ok インストール中に異常が発生しました。\nインストールを中止します。" \
  install --install "$dir/L" --data "$dir/DL" $base --package "$dir/evil.package" --answer yes
[ -z "$(ls -A "$dir/elsewhere")" ] || fail "written through the link: $(ls -A "$dir/elsewhere")"
[ "$(ls -A "$dir/L/bin")" = "$(printf '\357\277\275')" ] || fail "L/bin holds: $(ls -A "$dir/L/bin")"
[ -z "$(ls -A "$dir/L/Conf" "$dir/L/Help" | grep -v ':$' | grep -v '^$')" ] || fail "L/Conf or L/Help not empty"

# Bad arguments.
for args in "" "uninstall" "install --install $dir/J" "install --install $dir/J --data $dir/D --answer maybe" \
  "install --install $dir/J --data $dir/D --system 6" "install --install $dir/J --data $dir/D --system 6.1,SPARC" \
  "install --install $dir/J --data $dir/D --bogus 1" "install --install $dir/J --data"; do
  # shellcheck disable=SC2086
  expect 2 "" $args
done

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "larkspan-cli: all cases passed"
