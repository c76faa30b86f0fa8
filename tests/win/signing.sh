#!/bin/sh
# Code signing with a throwaway certificate made here: the installer and the zip built with
# -DSIGN_* (cmake/windows_dist.cmake, as the build runs it with -DMIRA_SIGN_CERT/-DMIRA_SIGN_KEY)
# hold signed programs, the installer is signed, and so is the uninstaller it installs under
# Wine; osslsigncode verify accepts each with that certificate as its trusted root. Unsigned is
# still possible: the staged programs of the same run without -DSIGN_* carry no signature.
#   signing.sh RUNNER OSSLSIGNCODE -DEXE=... (the rest of windows_dist.cmake's -D options)
set -u
runner=$1
tool=$2
shift 2
work=$(mktemp -d)
WINEPREFIX="${WINEPREFIX:-${TMPDIR:-/tmp}/mira-wine-$(id -u)}"
export WINEPREFIX WINEDEBUG=-all
instdir="$WINEPREFIX/drive_c/mira-sign-test"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\mira-updater'
# The install goes as it came: its uninstall entry would send the next install into this folder.
cleanup() {
    if [ -f "$instdir/uninstall.exe" ]; then
        "$runner" "$instdir/uninstall.exe" /S
        i=0
        while [ -e "$instdir/uninstall.exe" ] && [ $i -lt 300 ]; do
            sleep 0.2
            i=$((i + 1))
        done
    fi
    "$runner" reg delete "$key" /f >/dev/null 2>&1
    rm -rf "$work" "$instdir"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }
script=$(dirname "$0")/../../cmake/windows_dist.cmake

openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" \
    -days 2 -subj "/CN=MIRA updater test signing" -addext "extendedKeyUsage=codeSigning" \
    >/dev/null 2>&1 || fail "openssl could not make a certificate"
verify() {
    "$tool" verify -CAfile "$work/cert.pem" -in "$1" >"$work/verify.txt" 2>&1 ||
        { cat "$work/verify.txt"; fail "$1 is not signed by the test certificate"; }
}

cmake "$@" -DOUT="$work/signed" -DSIGN_TOOL="$tool" -DSIGN_CERT="$work/cert.pem" \
    -DSIGN_KEY="$work/key.pem" -P "$script" >"$work/dist.txt" 2>&1 ||
    { cat "$work/dist.txt"; fail "the signed build of the installer failed"; }
for f in mira-updater/mira-updater.exe mira-updater/mira-updater-cli.exe mira-updater-setup.exe; do
    verify "$work/signed/$f"
done
grep -q "SHA256" "$work/verify.txt" || fail "the digest is not SHA-256"
/usr/bin/python3 - "$work/signed/"mira-updater-*-windows.zip "$work/zipped.exe" <<'PY' || fail "the zip cannot be read"
import sys, zipfile
with open(sys.argv[2], "wb") as f:
    f.write(zipfile.ZipFile(sys.argv[1]).read("mira-updater/mira-updater-cli.exe"))
PY
verify "$work/zipped.exe"

rm -rf "$instdir"
"$runner" "$work/signed/mira-updater-setup.exe" /S /D=C:\\mira-sign-test || fail "the installer exited with $?"
verify "$instdir/uninstall.exe"
verify "$instdir/mira-updater.exe"

cmake "$@" -DOUT="$work/unsigned" -P "$script" >"$work/dist.txt" 2>&1 ||
    { cat "$work/dist.txt"; fail "the unsigned build of the installer failed"; }
"$tool" verify -in "$work/unsigned/mira-updater/mira-updater.exe" >/dev/null 2>&1 &&
    fail "a build without a certificate signed the program"
echo "signed and verified: both programs (staged and zipped), the installer, the uninstaller"
