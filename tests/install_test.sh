#!/bin/sh
# Installs the build into a temporary prefix and runs the installed program on
# the sample board, as a new user would after `cmake --install`.
set -eu
build=$1
source=$2
prefix=$(mktemp -d)
board=$(mktemp -d)
trap 'rm -rf "$prefix" "$board"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
test -x "$prefix/bin/penscore"
test -f "$prefix/share/man/man1/penscore.1"
test -x "$prefix/bin/penscore-nightly"
test -f "$prefix/share/penscore/penscore.cron"
cp -r "$source/examples/board/." "$board"
cd "$board"
status=0
"$prefix/bin/penscore" Penscore.Ctl >run.log || status=$?
test "$status" -eq 100
grep -q "Successful Exit; Penscores End" run.log
grep -q "John Doe (45 messages!)" TopTen.Mec
echo "installed penscore ran the sample board: error level $status"
