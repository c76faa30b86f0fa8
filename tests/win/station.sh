#!/bin/sh
# The station under Wine on three simulated adapters at once: every unit passes, the tally line
# says so, station.csv holds its header and one passed line per unit, each on a port of its own,
# and each unit has a log of its own. Then with a fault on the second: it alone fails, with its
# cause, and the exit code is 1. Outcomes, not timing: the simulated adapters run ten times as
# fast.
#   station.sh RUNNER PROGRAM
set -u
runner=$1
program=$2
unset DISPLAY WAYLAND_DISPLAY MIRA_WORK_DIR
base=$(mktemp -d)
trap 'rm -rf "$base"' EXIT
work=$base/work
out=$base/out.txt

fail() { echo "FAIL: $*"; echo "--- output"; cat "$out"; echo "--- station.csv"; cat "$work/station.csv"; exit 1; }
win() { printf 'Z:%s' "$1" | tr / '\\'; }

"$runner" "$program" --work-dir "$(win "$work")" --station --simulate=3 --simulate-speed=10 --count 3 >"$out.raw" 2>&1
code=$?
tr -d '\r' <"$out.raw" >"$out"
[ "$code" = 0 ] || fail "exit code $code"
grep -qxF "station: 3 units, 3 passed, 0 failed" "$out" || fail "no tally line of three passed units"

csv=$base/station.csv
tr -d '\r' <"$work/station.csv" >"$csv" || fail "no station.csv"
[ "$(head -n 1 "$csv")" = "start,duration_s,port,firmware_version,firmware_sum,reported_sum,outcome,cause,station,unit_id,serial,adapter_before,mark" ] ||
    fail "station.csv does not start with its header"
[ "$(wc -l <"$csv")" = 4 ] || fail "station.csv does not hold exactly three units"
# Each unit: written with the demo firmware, the loader reported the same checksum, passed.
[ "$(tail -n +2 "$csv" | grep -c ',0x0749,0x0749,passed,,')" = 3 ] || fail "not three passed units"
[ "$(tail -n +2 "$csv" | cut -d, -f3 | sort -u | wc -l)" = 3 ] || fail "the units' ports are not distinct"
for port in $(tail -n +2 "$csv" | cut -d, -f3); do
    ls "$work/station/"*"-$port.htm" >/dev/null 2>&1 || fail "no log of the unit on $port"
done

# The second adapter's loader reports a wrong final sum.
work=$base/fault
"$runner" "$program" --work-dir "$(win "$work")" --station --simulate=3 --simulate-speed=10 --count 3 \
    --simulate-fault wrong-final-sum@2 >"$out.raw" 2>&1
code=$?
tr -d '\r' <"$out.raw" >"$out"
[ "$code" = 1 ] || fail "with a fault: exit code $code, not 1"
grep -qxF "station: 3 units, 2 passed, 1 failed" "$out" || fail "with a fault: no tally line of 2 passed, 1 failed"
tr -d '\r' <"$work/station.csv" >"$csv" || fail "with a fault: no station.csv"
[ "$(grep -c ',passed,,' "$csv")" = 2 ] || fail "with a fault: not two passed units"
grep -q '^[^,]*,[^,]*,sim-2,.*,failed,..*$' "$csv" || fail "with a fault: sim-2 did not fail with a cause"
echo "station under Wine: 3 units passed; with a fault on the second, it alone failed"
