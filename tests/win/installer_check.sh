#!/bin/sh
# The installer and the portable zip, under Wine: a silent install (/S) into Program Files, the
# installed program's headless update on the simulated adapter (with the demo catalogue it
# installed), a silent install again over it with /SERVER= (the firmware server written to
# mira-updater.ini beside the program), a silent uninstall that returns only once every installed
# file and that ini are gone, and keeps the user's working folder; and the zip holds exactly the
# installed files. (The update checks the installed files, not timing: the simulated adapter runs
# ten times as fast.)
#   installer_check.sh RUNNER SETUP ZIP
set -u
runner=$1
setup=$2
zip=$3
if [ ! -f "$setup" ] || [ ! -f "$zip" ]; then
    echo "FAIL: $setup or $zip is missing (build the windows preset)"
    exit 1
fi
# The prefix scripts/wine-run uses, named here so that its drive C: can be looked at.
WINEPREFIX="${WINEPREFIX:-${TMPDIR:-/tmp}/mira-wine-$(id -u)}"
export WINEPREFIX
drive_c="$WINEPREFIX/drive_c"
instdir="$drive_c/Program Files/MIRA Firmware Updater"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# A prefix of earlier runs may hold a leftover install; the first start makes the prefix.
rm -rf "$instdir"
# A silent install with a server it cannot use fails before anything is written, saying why.
for bad in 'ftp://owner:secret@fw.example.org/pub|names a user or a password' \
    'ftp://fw.example.org/pub/../etc|climbs with' 'fw.example.org:0|port 0 is not one of 1 to 65535' \
    'http://fw.example.org/|by FTP'; do
    server=${bad%%|*}
    why=${bad#*|}
    "$runner" "$setup" /S "/SERVER=$server" >"$work/out" 2>"$work/err"
    status=$?
    [ $status != 0 ] || fail "/SERVER=$server: the install exited with 0"
    grep -qF "$why" "$work/err" || { cat "$work/err"; fail "/SERVER=$server: no reason ($why) said"; }
    ! grep -qF secret "$work/err" || fail "/SERVER=$server: the password was repeated"
    [ ! -e "$instdir" ] || { find "$instdir"; fail "/SERVER=$server: files were installed"; }
done
# /SERVER= with no address: no firmware server is written, whatever the build's default.
"$runner" "$setup" /S /SERVER= || fail "the installer exited with $?"
[ -f "$instdir/mira-updater.exe" ] || fail "no mira-updater.exe in $instdir"
[ -f "$instdir/mira-updater-cli.exe" ] || fail "no mira-updater-cli.exe (the console program) in $instdir"
[ -f "$instdir/uninstall.exe" ] || fail "no uninstaller"
[ ! -e "$instdir/mira-updater.ini" ] || fail "mira-updater.ini written with no server given"
link=$(find "$drive_c" -name "MIRA Firmware Updater.lnk" -path "*Start Menu*" | head -n 1)
[ -n "$link" ] || fail "no Start-menu shortcut"
# Listed among the installed programs (Settings > Apps), with its uninstaller.
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\mira-updater'
"$runner" reg query "$key" /v UninstallString 2>/dev/null | grep -q 'uninstall.exe' ||
    fail "no uninstall entry in the registry"
(cd "$instdir" && find . -type f ! -name uninstall.exe | sed 's|^\./||' | sort) >"$work/installed"
# No installed file holds a path of the tree the programs were built in (the sources, and the
# build folders in them): the installed program finds what it ships in its own folder.
source=$(cd "$(dirname "$0")/../.." && pwd -P)
held=$(grep -rlF -- "$source" "$instdir" | sed "s|^$instdir/||" | tr '\n' ' ')
[ -z "$held" ] || fail "$held hold the path $source"

# The installed program, with no --work-dir: the working folder is %LOCALAPPDATA%\mira-updater.
unset MIRA_WORK_DIR DISPLAY WAYLAND_DISPLAY
appdata=$(find "$drive_c/users" -maxdepth 4 -type d -path "*/AppData/Local" | head -n 1)
[ -n "$appdata" ] || fail "no AppData\\Local in the prefix"
rm -rf "$appdata/mira-updater"
"$runner" "$instdir/mira-updater.exe" --command update-all --simulate --simulate-speed=10 >"$work/out" 2>"$work/err" ||
    { cat "$work/out" "$work/err"; fail "the installed program's update-all exited with $?"; }
log="$appdata/mira-updater/log.htm"
[ -f "$log" ] || fail "no log.htm in %LOCALAPPDATA%\\mira-updater"
grep -qF "<h1>transfered A code, Done</h1>" "$log" || fail "the update did not finish"
grep -qF "server file:///C:/Program Files/MIRA Firmware Updater/demo" "$log" ||
    fail "the installed demo catalogue was not the one used"

# Installed again over it, silently with a server: the ini beside the program holds exactly that
# line, the whole address in UTF-8 (the last line of a Windows text file ends with CR LF). An
# option with a space reaches the installer in quotes ("/SERVER=file:///C:/My firmware").
ini="$instdir/mira-updater.ini"
for given in 'example.org:2121|example.org:2121' 'file:///C:/firmware|file:///C:/firmware' \
    'ftp://127.0.0.1:2121/pub/mira|ftp://127.0.0.1:2121/pub/mira' \
    'file:///C:/Users/张伟/Ñúñez|file:///C:/Users/张伟/Ñúñez' \
    'file:///C:/My firmware|file:///C:/My firmware'; do
    option=${given%%|*}
    server=${given#*|}
    "$runner" "$setup" /S "/SERVER=$option" ||
        fail "the installer with /SERVER=$option exited with $?"
    [ -f "$ini" ] || fail "/SERVER=$option wrote no mira-updater.ini"
    printf 'server=%s\r\n' "$server" | cmp -s - "$ini" ||
        { od -c "$ini"; fail "mira-updater.ini does not hold the line server=$server in UTF-8"; }
done
# The installed program reads it back: the settings name the server it uses.
"$runner" "$instdir/mira-updater-cli.exe" --command update-all --simulate --simulate-speed=10 \
    >"$work/out" 2>"$work/err"
grep -qF "server file:///C:/My firmware (from settings" "$log" ||
    { cat "$work/err"; fail "the installed program did not take the installer's server"; }

# A silent uninstall that returns only when the files are gone. uninstall.exe /S alone returns at
# once, the removal going on in a copy of itself in the temporary folder; a script that waits
# runs such a copy itself, with _?= naming the program's folder (batch files wait for it).
tmpdir="$drive_c/mira-uninstall"
rm -rf "$tmpdir"
mkdir -p "$tmpdir"
cp "$instdir/uninstall.exe" "$tmpdir/"
printf '@"C:\\mira-uninstall\\uninstall.exe" /S _?=C:\\Program Files\\MIRA Firmware Updater\r\n@exit /b %%ERRORLEVEL%%\r\n' \
    >"$tmpdir/run.bat"
"$runner" cmd /c 'C:\mira-uninstall\run.bat' || fail "the silent uninstall exited with $?"
# Checked at once, without waiting.
[ ! -e "$ini" ] || fail "the uninstaller left mira-updater.ini"
[ ! -e "$instdir" ] || { find "$instdir"; fail "the uninstaller left files behind"; }
[ ! -e "$link" ] || fail "the Start-menu shortcut is still there"
[ -f "$log" ] || fail "the uninstaller removed the user's working folder"
rm -rf "$tmpdir"
"$runner" reg query "$key" >/dev/null 2>&1 && fail "the uninstall entry is still in the registry"

# The zip: one folder, mira-updater\, with the same files as the installer.
/usr/bin/python3 - "$zip" >"$work/zipped" <<'PY' || fail "the zip cannot be read"
import sys, zipfile
for name in zipfile.ZipFile(sys.argv[1]).namelist():
    if not name.endswith("/"):
        print(name)
PY
sed -n 's|^mira-updater/||p' "$work/zipped" | sort >"$work/zipped-files"
[ "$(wc -l <"$work/zipped")" = "$(wc -l <"$work/zipped-files")" ] ||
    fail "the zip holds files outside mira-updater/"
diff "$work/installed" "$work/zipped-files" || fail "the zip and the installer differ"
grep -qx "meta/ok.png" "$work/installed" || fail "the pictures were not installed"
echo "installed $(wc -l <"$work/installed") files, ran, installed with a server, uninstalled;" \
    "the zip matches"
