#!/bin/sh
# A second start of the window in the folder a running window holds: it asks that window to come
# forward and ends at once, with no box to answer. Run under xvfb-run (a display for both).
# Usage: second_start.sh PROGRAM
set -eu
program=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/mira-second-XXXXXX")
first=
cleanup() {
    [ -n "$first" ] && kill "$first" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    exit 1
}
export MIRA_WORK_DIR="$work"
"$program" --simulate >"$work/first.txt" 2>&1 &
first=$!
i=0
until grep -q "STATUS_OF_PNG:-2" "$work/log.htm" 2>/dev/null; do
    i=$((i + 1))
    [ $i -lt 300 ] || fail "the first window did not paint its welcome page within 30 s"
    kill -0 "$first" 2>/dev/null || fail "the first window ended: $(cat "$work/first.txt")"
    sleep 0.1
done
# With a box the second start would wait for it to be answered: it must end on its own.
status=0
timeout 10 "$program" --simulate >"$work/second.txt" 2>&1 || status=$?
[ $status -ne 124 ] || fail "the second start was still running after 10 s (a box waits?)"
[ $status -eq 1 ] || fail "the second start ended with $status, not 1: $(cat "$work/second.txt")"
grep -q "close it first" "$work/second.txt" ||
    fail "the second start's terminal line is missing: $(cat "$work/second.txt")"
kill -0 "$first" 2>/dev/null || fail "the first window ended"
echo "the second start asked the running window forward and ended at once (status 1)"
