#!/bin/sh
# The window-layer tests under the caller's environment: QT_QPA_PLATFORM set
# to the offscreen platform (with or without a screen file of its own) still
# gets the fixed 1280 x 1024 screen, and each test process writes a screen
# file of its own, so a shared name taken by something else changes nothing
# and nothing is left behind.
set -eu
bin=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
mkdir "$dir/tmp" "$dir/tmp/quintara-offscreen-1280x1024.json"
# (none: QT_QPA_PLATFORM not set)
for platform in none offscreen "offscreen:configfile=$dir/none.json"; do
  if [ "$platform" = none ]; then set -- env -u QT_QPA_PLATFORM; else set -- env QT_QPA_PLATFORM="$platform"; fi
  TMPDIR=$dir/tmp XDG_RUNTIME_DIR=$dir "$@" "$bin" --gtest_filter='UiTest.MetricsComeFromTheOneScreen' >"$dir/out" 2>&1 ||
    fail "QT_QPA_PLATFORM=$platform: $(tail -20 "$dir/out")"
  grep -q '^\[  PASSED  \] 1 test' "$dir/out" || fail "QT_QPA_PLATFORM=$platform ran no test: $(cat "$dir/out")"
done
left=$(find "$dir/tmp" -name 'quintara-offscreen-*' -type f)
[ -z "$left" ] || fail "screen files left behind: $left"
echo "caller platform: all checks passed"
