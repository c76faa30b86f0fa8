#!/bin/sh
# The uninstaller while the program runs, under Wine on an X display (xvfb-run): a silent
# uninstall waits for the window to close instead of leaving files behind, then removes
# everything once it is closed (Escape); the same for the console program (mira-updater-cli.exe),
# which has no window, and an interactive uninstall cancelled then ends at once.
#   installer_running.sh RUNNER SETUP
set -u
runner=$1
setup=$2
WINEPREFIX="${WINEPREFIX:-${TMPDIR:-/tmp}/mira-wine-$(id -u)}"
export WINEPREFIX WINEDEBUG=-all
instdir="$WINEPREFIX/drive_c/Program Files/MIRA Firmware Updater"
work=$(mktemp -d)
pid=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }
# within SECONDS COMMAND...: true once the command succeeds, polled every 0.2 s.
within() {
    n=$(($1 * 5))
    shift
    while ! "$@"; do
        n=$((n - 1))
        [ $n -gt 0 ] || return 1
        sleep 0.2
    done
}
painted() { grep -qF "OnPaint(), STATUS_OF_PNG:-2<" "$work/log.htm" 2>/dev/null; }
gone() { [ ! -e "$instdir" ]; }
ended() { ! kill -0 "$pid" 2>/dev/null; }

# A session on this display (one started headless cannot show a window).
wineserver -k 2>/dev/null
wineserver -w 2>/dev/null
rm -rf "$instdir"
"$runner" "$setup" /S || fail "the installer exited with $?"
MIRA_WORK_DIR=$work "$runner" "$instdir/mira-updater.exe" --simulate >/dev/null 2>&1 &
pid=$!
within 90 painted || fail "the installed program's window did not show its page"

"$runner" "$instdir/uninstall.exe" /S || fail "the uninstaller exited with $?"
sleep 4
[ -f "$instdir/mira-updater.exe" ] || fail "the uninstaller removed the program while it ran"
within 20 xdotool key Escape || fail "no key could be sent"
within 30 ended || fail "the program did not end on Escape"
pid=
within 60 gone || { find "$instdir"; fail "the uninstaller left files behind after the program ended"; }

# The console program has no window: the uninstaller finds it all the same. Interactive, it asks;
# Cancel ends the uninstaller at once, nothing removed and nothing said to be completed.
"$runner" "$setup" /S || fail "the installer exited with $?"
MIRA_WORK_DIR=$work "$runner" "$instdir/mira-updater-cli.exe" --station --simulate >/dev/null 2>&1 &
pid=$!
within 90 grep -qF " run: " "$work/log.htm" || fail "the console program did not start"
"$runner" "$instdir/uninstall.exe" "_?=C:\Program Files\MIRA Firmware Updater" &
upid=$!
asked() { xdotool search --name "^MIRA Firmware Updater Uninstall" >/dev/null 2>&1; }
within 60 asked || fail "the uninstaller's window did not show"
sleep 2
xdotool key Return  # the confirm page's Uninstall; then the box that asks to close the program
sleep 4
xdotool key Escape  # its Cancel (had it not asked, the files would be gone below)
uended() { ! kill -0 "$upid" 2>/dev/null; }
within 20 uended || fail "the cancelled uninstaller did not end"
[ -f "$instdir/mira-updater-cli.exe" ] || fail "the cancelled uninstall removed files"
unshown() { ! xdotool search --onlyvisible --name "^MIRA Firmware Updater Uninstall" >/dev/null 2>&1; }
within 10 unshown || fail "the cancelled uninstaller left its window (\"Completed\")"

# Silent, it waits for the console program to end, then removes everything.
"$runner" "$instdir/uninstall.exe" /S || fail "the uninstaller exited with $?"
sleep 4
[ -f "$instdir/mira-updater-cli.exe" ] || fail "the uninstaller removed the console program while it ran"
kill "$pid"
within 30 ended || fail "the console program did not end"
pid=
within 60 gone || { find "$instdir"; fail "the uninstaller left files behind after the console program ended"; }
echo "the uninstaller waited for the running window and console programs, then removed everything;" \
    "a cancelled uninstall ended at once"
