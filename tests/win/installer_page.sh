#!/bin/sh
# The installer's page, interactive under Wine on an X display: a refused address keeps the page
# with the reason; a good one is installed.
#   installer_page.sh RUNNER SETUP
set -u
runner=$1
setup=$2
WINEPREFIX="${WINEPREFIX:-${TMPDIR:-/tmp}/mira-wine-$(id -u)}"
export WINEPREFIX WINEDEBUG=-all
instdir="$WINEPREFIX/drive_c/Program Files/MIRA Firmware Updater"
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null' EXIT
fail() { echo "FAIL: $*"; exit 1; }
within() {
    n=$(($1 * 5))
    shift
    while ! "$@"; do
        n=$((n - 1))
        [ $n -gt 0 ] || return 1
        sleep 0.2
    done
}
shown() { xdotool search --onlyvisible --name "^MIRA Firmware Updater Setup" >/dev/null 2>&1; }
ended() { ! kill -0 "$pid" 2>/dev/null; }
wineserver -k 2>/dev/null
wineserver -w 2>/dev/null
rm -rf "$instdir"
"$runner" "$setup" &
pid=$!
within 90 shown || fail "the installer's window did not show"
sleep 2
xdotool key Return  # the folder page's Next: the server page, its field focused
sleep 2
xdotool key End
for _ in $(seq 40); do xdotool key BackSpace; done
xdotool type --delay 20 'ftp://owner:secret@127.0.0.1/pub'
xdotool key Return  # refused: a box with the reason
sleep 2
[ ! -e "$instdir" ] || fail "a refused address went on to the install"
xdotool key Return  # its OK: the page again
sleep 1
for _ in $(seq 40); do xdotool key BackSpace; done
xdotool type --delay 20 'ftp://127.0.0.1:2121/pub'
xdotool key Return  # the install
ini="$instdir/mira-updater.ini"
written() { [ -f "$ini" ]; }
within 60 written || fail "the good address was not installed"
sleep 2
xdotool key Return  # Close
within 30 ended || fail "the installer did not end"
pid=
printf 'server=ftp://127.0.0.1:2121/pub\r\n' | cmp -s - "$ini" || { od -c "$ini"; fail "mira-updater.ini does not hold the address given on the page"; }
# Left as it was found: uninstalled.
"$runner" "$instdir/uninstall.exe" /S || fail "the uninstaller exited with $?"
gone() { [ ! -e "$instdir" ]; }
within 60 gone || { find "$instdir"; fail "the uninstaller left files behind"; }
echo "the installer's page kept a refused address with its reason and installed the good one"
