#!/bin/sh
# Starts the built program offscreen on a temporary installed tree, waits
# for page 0 in its trace, kills it hard and starts it again: the instance
# lock dies with its holder.
set -eu
program="$1"
tree=$(mktemp -d /tmp/quintara-start-XXXXXX)
pid=""
cleanup() {
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null || true
  rm -rf "$tree"
}
trap cleanup EXIT
mkdir -p "$tree/bin" "$tree/Conf" "$tree/Data" "$tree/Help" "$tree/Log" "$tree/Tidebox" "$tree/run"
chmod 700 "$tree/run"
cp "$program" "$tree/bin/Quintara"
export XDG_RUNTIME_DIR="$tree/run" QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0

# The root as the program names it: "\" separators, a trailing one.
winroot="$(printf '%s' "$tree" | tr '/' '\\')\\"

start() {
  : > "$tree/trace$1.log"
  QUINTARA_DEBUG_OUTPUT="$tree/trace$1.log" "$tree/bin/Quintara" > "$tree/out$1.log" 2>&1 &
  pid=$!
  i=0
  while ! grep -q "SelectEquipmentPage::SetupPage" "$tree/trace$1.log"; do
    i=$((i + 1))
    if [ $i -gt 300 ] || ! kill -0 "$pid" 2>/dev/null; then
      echo "start $1: no page 0 in the trace"
      cat "$tree/out$1.log" "$tree/trace$1.log"
      exit 1
    fi
    sleep 0.1
  done
  grep -q "LoadDB failed." "$tree/trace$1.log" || { echo "start $1: empty data folder not logged"; exit 1; }
  grep -qF "root= $winroot :" "$tree/trace$1.log" || { echo "start $1: root"; cat "$tree/trace$1.log"; exit 1; }
}

start 1
kill -9 "$pid"
wait "$pid" 2>/dev/null || true
start 2
kill -9 "$pid"
wait "$pid" 2>/dev/null || true
pid=""
echo "ok"
