#!/bin/sh
# Runs measure on small hand-written files and checks its output lines and
# exit codes. Usage: measure_test.sh PATH_TO_MEASURE
set -u
measure=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0

# expect CODE "STDOUT" ARGS...: runs measure, compares exit code and stdout.
expect() {
  code=$1; out=$2; shift 2
  got=$("$measure" "$@" 2>"$dir/err")
  rc=$?
  if [ "$rc" != "$code" ] || [ "$got" != "$out" ]; then
    echo "FAIL: measure $*: exit $rc (want $code), stdout '$got' (want '$out'), stderr '$(cat "$dir/err")'"
    failures=$((failures + 1))
  fi
  if [ "$code" = 2 ] && [ "$(wc -l <"$dir/err")" != 1 ]; then
    echo "FAIL: measure $*: want one line on stderr, got '$(cat "$dir/err")'"
    failures=$((failures + 1))
  fi
}

# Three ROIs whose standard deviations are 2, 4 and 1 (commas, blanks, tabs,
# a comment, a blank line and a CRLF ending).
printf '10 12 14\n-4, 0, 4\n# comment\n\n100\t101\t102\r\n' >"$dir/noise.txt"
expect 0 "noise=2.333333" noise --sampling 0.5 "$dir/noise.txt"
expect 0 "noise=2.333333" noise "$dir/noise.txt"
# A value that overflows prints as "error", and that is a failure.
printf '1e308 1e308\n-1e308 1e308\n' >"$dir/huge.txt"
expect 1 "noise=error" noise "$dir/huge.txt"

# Two images: centres 10 and 20, peripheries 12, 12, 14, 14 and 18, 18, 16, 16.
printf '10\n12\n12\n14\n14\n20,20\n18\n18\n16\n16\n' >"$dir/meanct.txt"
expect 0 "mean=15.000000 uniformity=3.000000" meanct "$dir/meanct.txt"
printf '10\n12\n12\n' >"$dir/short.txt"
expect 2 "" meanct "$dir/short.txt"

# A triangle ramp of half base 3 mm at 0.5 mm per sample on a 100 HU base:
# widths 3 and 5.4 mm before the division by tan 60.
printf '100 100 100 100 100 100 100 150 200 250 300 350 400 350 300 250 200 150 100 100 100 100 100 100 100\n' \
  >"$dir/axial.txt"
expect 0 "fwhm=1.732051 fwtm=3.117691 error_no=0" axial --sampling 0.5 "$dir/axial.txt"

# Seven planes (three pixels each) peaking at plane 3.
printf '0 0 0\n0 0 0\n40 40 40\n100 99 101\n40 40 40\n0 0 0\n0 0 0\n' >"$dir/helical.txt"
expect 0 "fwhm=2.083333 fwtm=4.375000 peak=3 error_no=0" helical --sampling 1.25 "$dir/helical.txt"
# The peak in the first plane: no left crossing.
printf '100\n60\n30\n10\n0\n0\n0\n' >"$dir/edge.txt"
expect 1 "fwhm=error fwtm=error peak=0 error_no=6" helical --sampling 1 "$dir/edge.txt"

# Flat profiles have no background: each measurement fails at that step.
printf '5 5 5 5\n5 5 5 5\n' >"$dir/flat.txt"
expect 1 "fwhm=error fwtm=error error_no=1" axial --sampling 0.5 "$dir/flat.txt"
expect 1 "fwhm=error fwtm=error peak=0 error_no=2" helical --sampling 0.5 "$dir/flat.txt"
expect 1 "mtf50=error mtf10=error error_no=2" mtf --sampling 0.5 "$dir/flat.txt"
# Three samples are not a power of two; a single-sample wire never falls.
printf '1 3 5\n3 5 7\n' >"$dir/three.txt"
expect 1 "mtf50=error mtf10=error error_no=5" mtf --sampling 0.5 "$dir/three.txt"
printf '0 0 0 0 0 9 0 0\n' >"$dir/spike.txt"
expect 1 "mtf50=error mtf10=error error_no=7" mtf --sampling 0.5 "$dir/spike.txt"
# A later profile shorter than the first.
printf '0 1 5 1 0 0 0 0\n0 1 5 1\n' >"$dir/ragged.txt"
expect 1 "mtf50=error mtf10=error error_no=1" mtf --sampling 0.5 "$dir/ragged.txt"

# Bad arguments and unreadable input.
expect 2 "" noise "$dir/missing.txt"
expect 2 "" axial "$dir/axial.txt"
expect 2 "" axial --sampling 0 "$dir/axial.txt"
expect 2 "" axial --sampling 0,5 "$dir/axial.txt"
expect 2 "" frobnicate --sampling 0.5 "$dir/axial.txt"
expect 2 "" axial --sampling 0.5 "$dir/axial.txt" "$dir/noise.txt"
expect 2 ""
printf '1,,2\n' >"$dir/bad1.txt"; expect 2 "" noise "$dir/bad1.txt"
printf '1 2 x\n' >"$dir/bad2.txt"; expect 2 "" noise "$dir/bad2.txt"
printf '1 2 inf\n' >"$dir/bad3.txt"; expect 2 "" noise "$dir/bad3.txt"
printf '\n# nothing\n' >"$dir/empty.txt"; expect 2 "" noise "$dir/empty.txt"

if [ "$failures" != 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all measure checks passed"
