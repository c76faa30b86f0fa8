#!/bin/sh
# The headless commands of the real program, on the simulated adapter, with no display:
#   command_cli.sh PROGRAM CASE
# MIRA_RUNNER, when set, runs the program (Wine for the Windows build, whose text output ends its
# lines with "\r\n": the carriage returns are dropped before the checks).
set -u
program=$1
case_name=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
unset DISPLAY WAYLAND_DISPLAY
# The program works in its own folder: this one.
export MIRA_WORK_DIR="$work"

fail() { echo "FAIL: $*"; echo "--- stdout"; cat out.txt; echo "--- stderr"; cat err.txt; exit 1; }
prog() {
    if [ -n "${MIRA_RUNNER:-}" ]; then
        "$MIRA_RUNNER" "$program" "$@"
    else
        "$program" "$@"
    fi
}
run() {
    prog "$@" >raw-out.txt 2>raw-err.txt
    echo $? >rc.txt
    tr -d '\r' <raw-out.txt >out.txt
    tr -d '\r' <raw-err.txt >err.txt
}
rc() { cat rc.txt; }
# Waits (at most 20 s) until err.txt, a background job's standard error, holds count lines with
# text (it may not be there yet: the job has not started).
traced() {
    i=0
    while n=$(grep -c "$1" err.txt 2>/dev/null); [ "${n:-0}" -lt "$2" ]; do
        i=$((i + 1))
        [ $i -lt 400 ] || fail "no $1 in the trace"
        sleep 0.05
    done
}
# The working folder as the program names it (under Wine: the host's root is drive Z:).
shown_work=$work
[ -n "${MIRA_RUNNER:-}" ] && shown_work="Z:$(printf '%s' "$work" | tr / '\\')"
log_has() { grep -qF "$1" log.htm || fail "log.htm lacks: $1"; }
# The cases that check outcomes, paths and output rather than timing run the simulated adapter
# ten times as fast; update-all and the stop requests keep real time.
fast=--simulate-speed=10

case $case_name in
update-all)
    run --command update-all --simulate
    [ "$(rc)" = 0 ] || fail "exit code $(rc)"
    log_has "<h1>Final-ckSum 0x0749 SUCCESS</h1>"
    log_has "<h1>transfered A code, Done</h1>"
    log_has " OpenDeviceUsb( 2f7b, 0ef1) Success"
    grep -q "^update-all: done" out.txt || fail "no outcome line"
    grep "^ run: .*, mira-updater .*, edition standard, server file://.*, working folder " log.htm |
        grep -qF "working folder $shown_work" || fail "no run line"
    log_has " end: --command update-all done, "
    [ ! -e tmp.hex ] || fail "tmp.hex left behind"
    ;;
update-b)
    run --command update-b --simulate=app "$fast"
    [ "$(rc)" = 0 ] || fail "exit code $(rc)"
    log_has "<h1>transfered B code, Done</h1>"
    log_has "(Status) bit7_ 11010000 _bit0"
    ;;
signals)
    writing() { traced ckSum_w 5; }
    # Each job's trace is its own: the one before it is gone before it starts, so that no line
    # of it is counted while the job has yet to open err.txt.
    fresh() { rm -f out.txt err.txt; }
    # A background job of this shell starts with SIGINT ignored, and the program keeps a signal
    # it was started to ignore: each run gets the default back.
    # One stop request during the write: a warning, and the update completes.
    fresh
    env --default-signal=INT "$program" --command update-all --simulate --simulate-fault slow-flash --verbose \
        >out.txt 2>err.txt &
    pid=$!
    writing
    kill -INT $pid
    wait $pid
    code=$?
    [ $code = 0 ] || fail "one SIGINT: exit code $code, not 0"
    grep -qF "Stopping now leaves it in its loader" err.txt || fail "no warning on standard error"
    log_has "<h1>transfered A code, Done</h1>"
    grep -q "^update-all: done" out.txt || fail "no outcome line"
    # Two: the write stops at a packet boundary, exit 130, the stop line last in the log; with
    # --json the outcome says so.
    fresh
    env --default-signal=INT "$program" --command update-all --simulate --simulate-fault slow-flash --verbose \
        --json >out.txt 2>err.txt &
    pid=$!
    writing
    kill -INT $pid
    # The second request once the first is answered: two signals sent before the program takes
    # the first would be one pending signal.
    traced "Stopping now leaves it in its loader" 1
    kill -INT $pid
    wait $pid
    code=$?
    [ $code = 130 ] || fail "two SIGINTs: exit code $code, not 130"
    grep -q "^ update stopped by a second stop request before packet 0x" log.htm ||
        fail "the log has no stop line: $(tail -n 2 log.htm)"
    grep -q "^update-all: stopped" err.txt || fail "no outcome line: $(cat err.txt)"
    python3 "$here/json_lines.py" out.txt 130 'end["outcome"] == "stopped"' \
        'end["cause_code"] == "stopped" and end["wrote_something"]' || fail "the JSON objects"
    tail -n 1 log.htm | grep -q "^ end: stopped by a stop request (exit code 130), " ||
        fail "the log has no end line after the stop: $(tail -n 2 log.htm)"
    grep -qF "transfered A code" log.htm && fail "the transfer went on to its end"
    # Outside a write a request ends the program at once, with the log on the disk.
    # (start-b looks for the application for 20 s; only the loader is there.)
    fresh
    "$program" --command start-b --simulate --verbose >out.txt 2>err.txt &
    pid=$!
    traced "OnPaint(), STATUS_OF_PNG:-2" 1
    kill -TERM $pid
    wait $pid
    code=$?
    [ $code = 143 ] || fail "SIGTERM outside a write: exit code $code, not 143"
    # Nothing else puts that line on the disk before the search ends.
    log_has "OnPaint(), STATUS_OF_PNG:-2"
    log_has " end: stopped by a stop request (exit code 143), "
    ;;
station)
    # Three adapters at once, the second with a fault: two pass, one fails with its cause.
    run --station --simulate=3 "$fast" --simulate-fault wrong-final-sum@2 --count 3 \
        --station-name line-4
    [ "$(rc)" = 1 ] || fail "exit code $(rc), not 1"
    [ "$(head -n 1 station.csv | tr -d '\r')" = \
        "start,duration_s,port,firmware_version,firmware_sum,reported_sum,outcome,cause,station,unit_id,serial,adapter_before,mark" ] ||
        fail "station.csv has no header"
    [ "$(wc -l <station.csv)" = 4 ] || fail "station.csv: $(cat station.csv)"
    grep -q ',sim-1,v2.31,0x0749,0x0749,passed,,line-4,SIM1-1,SIM1-1,,$' station.csv ||
        fail "sim-1 did not pass"
    # Without --station-name: the computer's name.
    mkdir named
    (cd named && MIRA_WORK_DIR="$work/named" prog --station --simulate=1 "$fast" --count 1 >out.txt 2>&1) ||
        fail "one unit did not pass: $(cat named/out.txt)"
    # Wine tells the computer's name in capitals.
    grep -qi ",passed,,$(hostname | cut -d. -f1),SIM1-1," named/station.csv ||
        fail "no host name: $(cat named/station.csv)"
    grep -q ',sim-3,v2.31,0x0749,0x0749,passed,' station.csv || fail "sim-3 did not pass"
    grep -q ',sim-2,v2.31,0x0749,0x074a,failed,Final-ckSum returned 074a' station.csv ||
        fail "sim-2 did not fail with its cause"
    grep -qx "station: 3 units, 2 passed, 1 failed" err.txt || fail "no tally line"
    [ "$(ls station | grep -c 'sim-[123]\.htm$')" = 3 ] || fail "not a log per unit: $(ls station)"
    log_has " unit sim-2: failed: Final-ckSum returned 074a"
    # Bad values: exit 2, saying what is wrong.
    for args in "--station --simulate=65" "--station --simulate=2 --count 0" \
        "--station --simulate=2 --simulate-fault no-c4@3" "--simulate=2 --count 2" \
        "--simulate=2 --command update-all" "--station --simulate=2 --simulate-fault bogus@1"; do
        # shellcheck disable=SC2086
        run $args
        [ "$(rc)" = 2 ] || fail "$args: exit code $(rc), not 2"
        [ -s err.txt ] || fail "$args: nothing said"
    done
    run --help
    grep -q -- "--station" out.txt && grep -q -- "--count N" out.txt || fail "--help lacks them"
    ;;
station-stop)
    # A stop request while the units write: no new unit starts, the writes finish, exit 0.
    env --default-signal=INT "$program" --station --simulate=2 --simulate-fault slow-flash \
        >out.txt 2>err.txt &
    pid=$!
    traced 'Writing firmware 10 %' 2
    kill -INT $pid
    wait $pid
    code=$?
    [ $code = 0 ] || fail "exit code $code, not 0"
    grep -qF "Stopping: no new adapter starts" err.txt || fail "the stop was not said"
    [ "$(grep -c ',passed,,' station.csv)" = 2 ] || fail "the writes did not finish: $(cat station.csv)"
    grep -qx "station: 2 units, 2 passed, 0 failed" err.txt || fail "no tally line"
    ;;
station-kill)
    # Killed outright (a power cut) while two units write: neither has a line yet, the journal
    # has both. The next start records both as interrupted and counts neither.
    "$program" --station --simulate=2 --simulate-fault slow-flash --station-name line-4 \
        >out.txt 2>err.txt &
    pid=$!
    traced 'Writing firmware 10 %' 2
    kill -KILL $pid
    wait $pid
    [ "$(grep -c '^started,line-4,sim-[12],' station.journal)" = 2 ] ||
        fail "the journal lacks the units: $(cat station.journal)"
    [ "$(wc -l <station.csv)" = 1 ] || fail "a line before the units ended: $(cat station.csv)"
    run --station --simulate=1 "$fast" --count 1 --station-name line-4
    [ "$(rc)" = 0 ] || fail "exit code $(rc), not 0"
    for port in sim-1 sim-2; do
        grep -q ",$port,v2.31,0x0749,,interrupted,\"the station stopped during" station.csv ||
            fail "$port is not interrupted: $(cat station.csv)"
        grep -q "unit on $port (unit_id SIM.-1, started .*recorded as interrupted" err.txt ||
            fail "$port's interruption was not said"
    done
    [ "$(grep -c ',sim-1,v2.31,0x0749,0x0749,passed,' station.csv)" = 1 ] || fail "no pass"
    [ "$(wc -l <station.csv)" = 4 ] || fail "station.csv: $(cat station.csv)"
    grep -qx "station: 1 unit, 1 passed, 0 failed" err.txt || fail "the tally counts the cut"
    [ ! -s station.journal ] || fail "the journal keeps what is over: $(cat station.journal)"
    ;;
station-unwritable)
    # A station whose units' logs cannot be written says so and does not start: a file where the
    # logs' folder goes, then a station.csv that is not writable.
    echo mine >station
    run --station --simulate=1 "$fast" --count 1
    [ "$(rc)" = 1 ] || fail "exit code $(rc), not 1"
    grep -q "the station cannot start: cannot make the folder $work/station for the units' logs" \
        err.txt || fail "the folder is not named"
    [ "$(cat station)" = mine ] || fail "the file was changed"
    [ ! -e station.csv ] || fail "a record was made"
    rm station
    run --station --simulate=1 "$fast" --count 1
    [ "$(rc)" = 0 ] || fail "exit code $(rc), not 0"
    if [ "$(id -u)" = 0 ]; then
        mount --bind station.csv station.csv && mount -o remount,bind,ro station.csv ||
            fail "cannot make station.csv read-only"
        trap 'umount station.csv; rm -rf "$work"' EXIT
    else
        chmod a-w station.csv
    fi
    run --station --simulate=1 "$fast" --count 1
    [ "$(rc)" = 1 ] || fail "exit code $(rc), not 1"
    grep -q "the station cannot start: cannot write $work/station.csv: " err.txt ||
        fail "station.csv is not named"
    [ "$(wc -l <station.csv)" = 2 ] || fail "station.csv: $(cat station.csv)"
    ;;
station-json)
    # --json: every line of standard output is one JSON object with its event; the units' objects
    # name their port and unit_id, each outcome its cause; the human text goes to standard error.
    check_json() {
        python3 - "$1" <<'PY' || fail "$2: $(cat out.txt)"
import json, sys
events = []
for n, line in enumerate(open("out.txt", encoding="utf-8"), 1):
    o = json.loads(line)
    assert isinstance(o, dict) and "event" in o, "line %d has no event" % n
    if o["event"] in ("unit", "stage", "progress", "outcome"):
        assert o["port"] and o["unit_id"], "line %d names no unit" % n
    if o["event"] == "outcome":
        assert o["outcome"] in ("passed", "failed", "interrupted") and "cause" in o, n
        assert (o["cause"] == "") == (o["outcome"] == "passed"), n
    events.append(o)
want = sys.argv[1]
if want == "run":
    outcomes = {o["port"]: o for o in events if o["event"] == "outcome"}
    assert sorted(outcomes) == ["sim-1", "sim-2", "sim-3"], outcomes
    assert outcomes["sim-2"]["outcome"] == "failed", outcomes["sim-2"]
    assert outcomes["sim-2"]["cause"].startswith("Final-ckSum returned 074a"), outcomes["sim-2"]
    assert outcomes["sim-1"]["serial"] == "SIM1-1" and outcomes["sim-1"]["station"] == "line-4"
    assert [p["percent"] for p in events if p["event"] == "progress" and p["port"] == "sim-1"] \
        == list(range(0, 101, 10))
    assert events[-1] == {"event": "tally", "units": 3, "passed": 2, "failed": 1,
                          "exit_code": 1}, events[-1]
else:
    assert [o["event"] for o in events] == ["error"], events
PY
    }
    run --station --simulate=3 "$fast" --simulate-fault wrong-final-sum@2 --count 3 --json \
        --station-name line-4
    [ "$(rc)" = 1 ] || fail "exit code $(rc), not 1"
    grep -qx "station: 3 units, 2 passed, 1 failed" err.txt || fail "no tally line on stderr"
    check_json run "not the station's objects"
    # A station that cannot start says so as an object too.
    printf 'serial,result\n' >station.csv
    run --station --simulate=1 "$fast" --count 1 --json
    [ "$(rc)" = 1 ] || fail "exit code $(rc), not 1"
    check_json error "no error object"
    ;;
station-hold)
    # A simulated adapter comes back after each unit; after two failures its port is held and
    # no third unit starts, though --count asks for three.
    env --default-signal=INT "$program" --station --simulate=1 "$fast" --count 3 --hold-after 2 \
        --simulate-fault wrong-final-sum </dev/null >out.txt 2>err.txt &
    pid=$!
    i=0
    until grep -qF 'port sim-1 is held: its last 2 units failed' err.txt; do
        i=$((i + 1))
        [ $i -lt 600 ] || fail "sim-1 was not held"
        sleep 0.05
    done
    sleep 4  # two comebacks' time: the adapter is back on the port, and left alone
    kill -INT $pid
    wait $pid
    code=$?
    [ $code = 1 ] || fail "exit code $code, not 1"
    [ "$(grep -c ',sim-1,v2.31,0x0749,0x074a,failed,' station.csv)" = 2 ] ||
        fail "not two failed units: $(cat station.csv)"
    [ "$(wc -l <station.csv)" = 3 ] || fail "a third unit: $(cat station.csv)"
    log_has " station: port sim-1 is held: its last 2 units failed"
    grep -qx "station: 2 units, 0 passed, 2 failed" err.txt || fail "no tally line"
    ;;
fault)
    run --command update-all --simulate "$fast" --simulate-fault wrong-final-sum
    [ "$(rc)" != 0 ] || fail "a failed update exited 0"
    grep -qF "ERROR (ua): Final-ckSum returned 074a (should be 0749) not match" err.txt ||
        fail "the notice is not on standard error"
    run --command update-b --simulate=app "$fast" --simulate-fault not-ready
    [ "$(rc)" != 0 ] || fail "UPDATE B on a not-ready adapter exited 0"
    grep -qF "ERROR (UpdateB): STATUS = NOT READY" err.txt || fail "no UpdateB notice"
    ;;
work-dir)
    # Started from a folder holding files of the names it uses: none of them is touched; it works
    # in the user's data folder.
    mkdir start home
    cd start
    for f in log.htm tmp.hex upg.txt bad.txt newid.txt; do echo "mine" >"$f"; done
    unset MIRA_WORK_DIR XDG_DATA_HOME
    HOME="$work/home" run --command update-all --simulate "$fast"
    [ "$(rc)" = 0 ] || fail "exit code $(rc)"
    for f in log.htm tmp.hex upg.txt bad.txt newid.txt; do
        [ "$(cat "$f")" = mine ] || fail "$f in the start folder was touched"
    done
    data="$work/home/.local/share/mira-updater"
    grep -qx "Log: $data/log.htm" out.txt || fail "the Log: line does not name $data/log.htm"
    grep -qF "<h1>Final-ckSum 0x0749 SUCCESS</h1>" "$data/log.htm" || fail "no log in $data"
    # --work-dir . on those files: they are the user's, so none is used, deleted or rotated; the
    # run says which and stops before the adapter.
    run --command update-all --simulate "$fast" --work-dir .
    [ "$(rc)" = 1 ] || fail "--work-dir . on the user's files: exit code $(rc), not 1"
    for f in log.htm tmp.hex upg.txt bad.txt newid.txt; do
        [ "$(cat "$f")" = mine ] || fail "--work-dir .: the user's $f was touched"
    done
    [ ! -e log-1.htm ] || fail "--work-dir .: the user's log.htm was rotated"
    grep -qF "NOTICE (working folder): log.htm, tmp.hex, upg.txt, bad.txt, newid.txt in the working folder are not this updater's: it will not use or delete them; move them or use another --work-dir." err.txt ||
        fail "--work-dir .: the user's files are not named"
    grep -qF "upg.txt in the working folder is not this updater's" err.txt ||
        fail "--work-dir .: the refused download does not say why"
    grep -qx "Log: none ($work/start/log.htm is not this updater's)" out.txt ||
        fail "--work-dir .: the Log: line does not say why there is none"
    # Once they are moved, the folder is the updater's: its own log rotates on the next run.
    mkdir moved && mv log.htm tmp.hex upg.txt bad.txt newid.txt moved/
    run --command update-all --simulate "$fast" --work-dir .
    [ "$(rc)" = 0 ] || fail "--work-dir . emptied: exit code $(rc)"
    run --command update-all --simulate "$fast" --work-dir .
    [ "$(rc)" = 0 ] || fail "--work-dir . again: exit code $(rc)"
    grep -qF "<h1>Final-ckSum 0x0749 SUCCESS</h1>" log.htm || fail "--work-dir .: no log here"
    grep -qF "<h1>Final-ckSum 0x0749 SUCCESS</h1>" log-1.htm ||
        fail "--work-dir .: the updater's previous log was not kept"
    [ ! -e tmp.hex ] && [ ! -e upg.txt ] || fail "--work-dir .: the downloads were not deleted"
    ;;
edition)
    # The edition is read from the path the program was started by: a link's name counts.
    ln -s "$program" ./mira-updater_MP
    run_as() { "$@" >out.txt 2>err.txt; echo $? >rc.txt; }
    run_as ./mira-updater_MP --command sync-packno --simulate "$fast"
    grep -q "^ run: .*, edition standard ZERivo, " log.htm || fail "the _MP link is not the ZERivo edition"
    mkdir bin && ln -s "$program" bin/mira-updater_BETA
    PATH="$work/bin:$PATH" run_as mira-updater_BETA --command sync-packno --simulate "$fast"
    grep -q "^ run: .*, edition BETA, " log.htm || fail "a link found on PATH is not the BETA edition"
    # The window reads it from the same path (not from the file the link resolves to).
    QT_QPA_PLATFORM=offscreen timeout 4 ./mira-updater_MP --simulate --work-dir win >/dev/null 2>&1
    grep -q "^ run: .*, edition standard ZERivo, " win/log.htm ||
        fail "the window does not read the edition from the _MP link"
    ;;
lock)
    # A second updater on a folder that one holds is refused at once, and says why.
    command -v flock >/dev/null || { echo "flock(1) missing: cannot hold the lock"; exit 1; }
    : >.mira-updater.lock
    flock -n .mira-updater.lock "$program" --command update-all --simulate >out.txt 2>err.txt
    echo $? >rc.txt
    [ "$(rc)" = 1 ] || fail "exit code $(rc), not 1"
    grep -qF "another mira-updater is running in $work" err.txt || fail "no clear refusal"
    [ ! -e log.htm ] || fail "the refused run wrote a log"
    ;;
no-access)
    run --command update-all --simulate "$fast" --simulate-fault no-access
    [ "$(rc)" = 1 ] || fail "exit code $(rc), not 1"
    grep -qF "mira-updater: The adapter was found but this user may not open it: install the udev rule, see README" err.txt ||
        fail "no udev line"
    grep -q "install the rule as root (after su - or sudo -i) with:" err.txt || fail "no words for root"
    grep -q "^  .*udevadm control --reload-rules && udevadm trigger$" err.txt || fail "no command that installs the rule"
    [ "$(grep -c 'may not be opened by this user' log.htm)" = 1 ] || fail "the denied node is not traced once"
    ;;
app)
    run --command update-all --simulate=app "$fast"
    [ "$(rc)" = 0 ] || fail "exit code $(rc)"
    log_has " Sended StartA, wait VIDPID_LDROM"
    log_has "<h1>Final-ckSum 0x0749 SUCCESS</h1>"
    grep -q "^Switching the adapter to its update mode (up to 30 s)$" err.txt || fail "no stage line"
    grep -q "^Writing firmware 50 %$" err.txt || fail "no progress line"
    # A sped-up run's durations are its simulated time, and the line says so.
    grep -q "^firmware v2.31, checksum 0x0749: done in [0-9.]* s of simulated time$" err.txt ||
        fail "no closing line naming simulated time"
    ;;
firmware)
    run --command update-all --simulate "$fast" --firmware "$3/mira_v231.hex"
    [ "$(rc)" = 0 ] || fail "exit code $(rc)"
    log_has "<h1>Final-ckSum 0x0749 SUCCESS</h1>"
    grep -q "^firmware mira_v231.hex, checksum 0x0749: done in [0-9.]* s of simulated time$" err.txt ||
        fail "no closing line"
    run --command update-all --simulate --firmware "$3/mira_v231.hex" --server 127.0.0.1
    [ "$(rc)" = 2 ] || fail "--firmware with --server: exit code $(rc), not 2"
    grep -q "^mira-updater: --firmware and --server do not go together" err.txt || fail "no clear refusal"
    ;;
settings-unreadable)
    # A user's settings file that exists but cannot be read whole may name the maker's keys:
    # every run that fetches or writes firmware refuses, whatever the command line names.
    export XDG_CONFIG_HOME="$work/config"
    conf="$XDG_CONFIG_HOME/mira-updater/mira-updater.conf"
    mkdir -p "$XDG_CONFIG_HOME/mira-updater"
    for kind in folder nul link; do
        rm -rf "$conf"
        case $kind in
            folder) mkdir "$conf"; why="(it is not a regular file)" ;;
            nul) printf 'catalogue-key=maker.pem\000\n' >"$conf"; why="(it holds a NUL byte)" ;;
            link) ln -s nowhere.conf "$conf"; why="(it is a link to nothing)" ;;
        esac
        for args in "--command update-all" "--command update-all --firmware $3/mira_v231.hex" \
            "--command device-info --server 127.0.0.1" "--station --count 1"; do
            rm -f log.htm
            # shellcheck disable=SC2086
            run $args --simulate
            [ "$(rc)" = 1 ] || fail "$kind, $args: exit code $(rc), not 1"
            grep -qF "The settings file $conf cannot be read $why" err.txt ||
                fail "$kind, $args: the refusal does not name the file and why"
            log_has "The settings file $conf cannot be read $why"
            ! grep -qF "catalogue: unsigned" log.htm || fail "$kind, $args: went on unsigned"
            ! grep -q "OpenDeviceUsb\|ckSum_w" log.htm || fail "$kind, $args: the adapter was touched"
        done
    done
    ;;
settings-server)
    # A settings line naming a server in a form the updater refuses is named and the run
    # refuses, never passed over for the demo catalogue; an ftp:// URL with a folder is used.
    export XDG_CONFIG_HOME="$work/config"
    conf="$XDG_CONFIG_HOME/mira-updater/mira-updater.conf"
    mkdir -p "$XDG_CONFIG_HOME/mira-updater"
    for line in 'ftp://owner:secret@127.0.0.1/pub|names a user or a password' \
        'ftp://127.0.0.1/pub/../etc|climbs with ".."' 'ftp://127.0.0.1:0|port 0 is not one of 1 to 65535' \
        'bad host!|is not a host or host:port'; do
        server=${line%%|*}
        why=${line#*|}
        printf '# the maker'"'"'s server\nserver=%s\n' "$server" >"$conf"
        rm -f log.htm
        run --command update-all --simulate $fast
        [ "$(rc)" = 1 ] || fail "$server: exit code $(rc), not 1"
        grep -qF "$conf line 2: " err.txt || fail "$server: the refusal does not name the line"
        grep -qF "$why" err.txt || fail "$server: the refusal does not say why ($why)"
        ! grep -qF "secret" err.txt log.htm || fail "$server: the password was repeated"
        ! grep -q "server file://\|OpenDeviceUsb\|ckSum_w" log.htm ||
            fail "$server: the demo catalogue or the adapter was used"
    done
    # Passed over for a firmware file named beside it: said as a malformed line, the file written.
    printf 'firmware=%s\nserver=ftp://owner:secret@127.0.0.1/pub\n' "$3/mira_v231.hex" >"$conf"
    run --command update-all --simulate $fast
    [ "$(rc)" = 0 ] || fail "firmware= beside a refused server: exit code $(rc)"
    grep -qF "$conf line 2: " out.txt err.txt || fail "the refused server line passed over was not named"
    grep -qF "The line is ignored: correct or remove it." out.txt err.txt || fail "the ignored line was not said"
    ! grep -qF "secret" out.txt err.txt log.htm || fail "the password was repeated"
    mkdir -p served/pub/quarnhex
    cp "$3/mira_v231.hex" served/pub/
    cp "$3/quarnhex/upg.txt" served/pub/quarnhex/
    /usr/bin/python3 "$4/sim/ftp_test_server.py" --root "$work/served" --log "$work/ftp.log" \
        >"$work/port" 2>"$work/ftp.err" &
    ftpd=$!
    trap 'kill $ftpd 2>/dev/null; rm -rf "$work"' EXIT
    for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
    port=$(head -n 1 "$work/port")
    [ -n "$port" ] || { cat "$work/ftp.err"; fail "the FTP server did not start"; }
    printf 'server=ftp://127.0.0.1:%s/pub\n' "$port" >"$conf"
    run --command update-all --simulate $fast
    [ "$(rc)" = 0 ] || fail "ftp://127.0.0.1:$port/pub: exit code $(rc)"
    log_has "server ftp://127.0.0.1:$port/pub (from settings $conf)"
    log_has "<h1>transfered A code, Done</h1>"
    grep -qF "RETR /pub/mira_v231.hex" ftp.log || { cat ftp.log; fail "the firmware was not fetched from /pub"; }
    ;;
arguments)
    # Without a display (X11 or Wayland; a Windows desktop always has one).
    if [ -z "${MIRA_RUNNER:-}" ]; then
        env -u QT_QPA_PLATFORM "$program" >out.txt 2>err.txt; echo $? >rc.txt
        [ "$(rc)" = 2 ] || fail "no display: exit code $(rc), not 2"
        [ "$(cat err.txt)" = "mira-updater: no display for the window: use --command update-all, or set DISPLAY" ] ||
            fail "no display: not one clear line"
    fi
    run --simulate-fault help
    [ "$(rc)" = 0 ] || fail "--simulate-fault help: exit code $(rc)"
    grep -q "^  wrong-final-sum  the loader's final sum is one too high$" out.txt || fail "no fault line"
    [ "$(grep -c '^  [a-z]' out.txt)" -ge 15 ] || fail "not every fault listed"
    for bad in 'a b' 'host:0' 'host:65536' ':21' 'file://'; do
        run --server "$bad" --command update-all --simulate
        [ "$(rc)" = 2 ] || fail "--server '$bad': exit code $(rc), not 2"
        grep -q "^mira-updater: --server " err.txt || fail "--server '$bad': no clear error"
        [ ! -e log.htm ] || fail "--server '$bad' was refused after start-up"
    done
    # The simulated run hurries only headless, on the simulated adapter, and within its bounds.
    for args in "--simulate --simulate-speed 10" "--command update-all --simulate-speed 10" \
        "--simulate --command update-all --simulate-speed 101"; do
        # shellcheck disable=SC2086
        run $args
        [ "$(rc)" = 2 ] || fail "$args: exit code $(rc), not 2"
        grep -q "^mira-updater: --simulate-speed " err.txt || fail "$args: no clear error"
        [ ! -e log.htm ] || fail "$args was refused after start-up"
    done
    run --command=list
    [ "$(rc)" = 0 ] || fail "--command=list: exit code $(rc)"
    ;;
list)
    run --command list
    [ "$(rc)" = 0 ] || fail "exit code $(rc)"
    [ "$(grep -c '^  [a-z]' out.txt)" = 18 ] || fail "not eighteen commands"
    grep -q "^  update-all " out.txt || fail "update-all missing"
    ;;
unknown)
    run --command frobnicate
    [ "$(rc)" = 2 ] || fail "exit code $(rc), not 2"
    grep -q "unknown command: frobnicate" err.txt || fail "no clear error"
    run --simulate-fault nonsense --simulate --command update-all
    [ "$(rc)" = 2 ] || fail "unknown fault: exit code $(rc), not 2"
    ;;
command-json)
    # --json with --command and --inspect: standard output holds only JSON objects, one a line,
    # the run's outcome last (tests/json_lines.py reads them strictly); the human text goes to
    # standard error.
    json_ok() {  # EXIT_CODE [EXPRESSION...]
        [ "$(rc)" = "$1" ] || [ "$1" = - ] || fail "exit code $(rc), not $1"
        python3 "$here/json_lines.py" out.txt "$@" || fail "the JSON objects"
    }
    run --command update-all --simulate "$fast" --json
    json_ok 0 'end["firmware"] == "v2.31" and end["firmware_sum"] == "0x0749"' \
        'end["firmware_kind"] == "catalogue" and end["wrote_something"] and end["cause_code"] == ""' \
        '[p["percent"] for p in events if p["event"] == "progress"] == list(range(0, 101, 10))' \
        '[s["stage"] for s in events if s["event"] == "stage"][-1].startswith("Restarting")'
    grep -q "^update-all: done" err.txt || fail "the human text is not on standard error"
    run --command update-all --simulate "$fast" --json --simulate-fault wrong-final-sum
    json_ok 1 'end["cause_code"] == "final_sum_mismatch" and end["wrote_something"]' \
        'end["cause"].startswith("Final-ckSum returned 074a")' \
        'any(n["event"] == "notice" and n["severity"] == "error" and n["fails"] and n["advice"]
             for n in events)'
    # No adapter on the bus (no --simulate): the reason as an error object and in the outcome.
    run --command update-all --firmware "$3/mira_v231.hex" --json
    json_ok 1 'end["cause_code"] == "no_adapter" and "no adapter was found" in end["cause"]' \
        'end["firmware"] == "mira_v231.hex" and not end["wrote_something"]' \
        '"no adapter was found" in [e["text"] for e in events if e["event"] == "error"][-1]'
    run --command ask-mode --simulate=app --json
    json_ok 0 '[m["mode"] for m in events if m["event"] == "mode"] == ["application"]' \
        'end["firmware"] == "" and end["firmware_kind"] == "none"'
    run --command no-such --json
    json_ok 2 'end["cause_code"] == "unknown_command"'
    run --json --count 2
    json_ok 2 'end["cause_code"] == "command_line"'
    run --command list --json
    json_ok - 'events and all(c["event"] == "command" and c["name"] for c in events)'
    # Every command, on the adapter in its loader and running its application.
    names=$(python3 -c 'import json; [print(json.loads(l)["name"]) for l in open("out.txt")]')
    for name in $names; do
        for mode in loader app; do
            run --command "$name" --simulate="$mode" --simulate-speed=100 --json
            case $(rc) in 0 | 1) ;; *) fail "--command $name on the $mode: exit code $(rc)" ;; esac
            json_ok "$(rc)" "end['command'] == '$name'" || exit 1
        done
    done
    # --inspect: the length and sum of each reading, each difference with its line.
    run --inspect "$3/mira_v231.hex" --json
    json_ok 0 '[(i["reading"], i["length"], i["sum"]) for i in events if i["event"] == "image"]
               == [("loader", 24704, "0x0749")]'
    # Line 2's record checksum spoiled.
    sed '2s/[0-9A-F][0-9A-F]\r$/00\r/' "$3/mira_v231.hex" >damaged.hex
    run --inspect damaged.hex --output damaged.bin --json
    json_ok 1 '[i["reading"] for i in events if i["event"] == "image"] == ["loader", "address"]' \
        '[(d["kind"], d["line"]) for d in events if d["event"] == "difference"][0]
         == ("checksum", 2)' \
        'end["cause_code"] == "readings_differ"' \
        'end["cause"].startswith("the loader path reads this file otherwise")'
    [ ! -e damaged.bin ] || fail "an image of a damaged file was written"
    ;;
demo-checksum)
    # The demo index must carry the checksum the loader reports for the demo firmware.
    demo=$3
    sum=$(prog --inspect "$demo/mira_v231.hex" | tr -d '\r' | sed -n 's/.*16-bit sum \(0x[0-9a-f]*\)$/\1/p')
    [ -n "$sum" ] || fail "--inspect printed no sum"
    for index in "$demo"/quarnhex/*.txt; do
        grep -q "KV_MIRAOEM,v[^,]*,$sum," "$index" || fail "$index does not carry $sum"
    done
    ;;
*)
    fail "unknown case $case_name"
    ;;
esac
exit 0
