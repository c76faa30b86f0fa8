#!/bin/sh
# Names beyond ASCII, under Wine: for each name of the table, the working folder, --firmware,
# --inspect --output and the program's own folder (a portable copy beside its demo folder) work,
# and what lands on disk has exactly that name (a name passed through the ANSI code page would
# turn "José" into "JosÃ©" and "张伟" into "??"). PART picks the names: plain (ASCII, and a
# space), latin (Latin-1 letters), cjk, or long (a long path ending in both). The updates check
# paths, not timing: the simulated adapter runs ten times as fast.
#   unicode_paths.sh PART RUNNER PROGRAM DEMO
set -u
part=$1
runner=$2
program=$3
demo=$4
long=$(printf 'a-rather-long-folder-name-%s/' 1 2 3 4 5 6)
case $part in
    plain) set -- "plain" "with space" ;;
    latin) set -- "José Ñúñez" ;;
    cjk) set -- "固件张伟" ;;
    long) set -- "${long}José 张伟" ;;
    *) echo "unicode_paths.sh: unknown part $part (plain, latin, cjk or long)"; exit 2 ;;
esac
fast=--simulate-speed=10
# Wine maps Unix names and the command line through the locale's character set.
export LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY MIRA_WORK_DIR
base=$(mktemp -d)
trap 'rm -rf "$base"' EXIT
out=$base/out.txt
err=$base/err.txt

fail() { echo "FAIL [$name]: $*"; echo "--- stdout"; cat "$out"; echo "--- stderr"; cat "$err"; exit 1; }
win() { printf 'Z:%s' "$1" | tr / '\\'; }
run() {
    "$runner" "$@" >"$out.raw" 2>"$err.raw"
    code=$?
    tr -d '\r' <"$out.raw" >"$out"
    tr -d '\r' <"$err.raw" >"$err"
    return $code
}
# The folder holds exactly one entry, of exactly this name.
only() {
    [ "$(ls -A "$1")" = "$2" ] || { echo "in $1:"; ls -A "$1" | od -c | head; fail "no entry named exactly $2"; }
}

i=0
for name in "$@"; do
    i=$((i + 1))
    leaf=${name##*/}
    case_dir=$base/$i
    work=$case_dir/w/$name
    mkdir -p "$(dirname "$work")" "$case_dir/in" "$case_dir/bin" "$case_dir/app"

    # The working folder, made by the program, and --firmware on a file of that name.
    cp "$demo/mira_v231.hex" "$case_dir/in/$leaf.hex"
    run "$program" --work-dir "$(win "$work")" --command update-all --simulate "$fast" \
        --firmware "$(win "$case_dir/in/$leaf.hex")" ||
        fail "working folder and --firmware: exit code $code"
    only "$(dirname "$work")" "$leaf"
    grep -qF "<h1>Final-ckSum 0x0749 SUCCESS</h1>" "$work/log.htm" ||
        fail "the firmware was not written"
    grep -qF "firmware $leaf.hex, checksum 0x0749: done in " "$err" ||
        fail "standard error does not name $leaf.hex"
    grep -qxF "Log: $(win "$work/log.htm")" "$out" || fail "standard output does not name the log"

    # --inspect on that file, its image written under that name.
    run "$program" --inspect "$(win "$case_dir/in/$leaf.hex")" --output "$(win "$case_dir/bin/$leaf.bin")" ||
        fail "--inspect --output: exit code $code"
    only "$case_dir/bin" "$leaf.bin"
    [ -s "$case_dir/bin/$leaf.bin" ] || fail "the image is empty"
    grep -qF "$leaf.hex" "$out" || fail "--inspect does not name $leaf.hex"

    # The program's own folder: a portable copy finds its demo folder and pictures beside it.
    mkdir -p "$case_dir/app/$name"
    cp "$program" "$case_dir/app/$name/"
    cp -r "$demo" "$case_dir/app/$name/demo"
    run "$case_dir/app/$name/$(basename "$program")" --work-dir "$(win "$case_dir/work")" \
        --command update-all --simulate "$fast" || fail "the program in that folder: exit code $code"
    server=$(printf 'file:///Z:%s/demo' "$case_dir/app/$name")
    grep -qF "server $server (from the demo catalogue)," "$case_dir/work/log.htm" ||
        { grep " run: " "$case_dir/work/log.htm"; fail "the demo folder beside the program was not used"; }
    grep -qF "<h1>transfered A code, Done</h1>" "$case_dir/work/log.htm" || fail "the update did not finish"
done
echo "$part: $i name(s): working folder, --firmware, --inspect --output and the program's folder"
