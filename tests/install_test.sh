#!/bin/sh
# Installs the build into a temporary prefix and runs the installed program on
# the sample board, as a new user would after `cmake --install`.
set -eu
build=$1
source=$2
faketime_library=$3
# Runs a command as if the clock said the suite's date; file times stay true.
dated() {
  env LD_PRELOAD="$faketime_library" FAKETIME='@2026-12-17 12:00:00' NO_FAKE_STAT=1 \
    DONT_FAKE_MONOTONIC=1 ASAN_OPTIONS=verify_asan_link_order=0 "$@"
}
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
dated "$prefix/bin/penscore" Penscore.Ctl >run.log || status=$?
test "$status" -eq 100
grep -q "Successful Exit; Penscores End" run.log
grep -q "John Doe (45 messages!)" TopTen.Mec
# Under cron's PATH the nightly job of an install under a prefix runs the
# penscore beside it, never one that PATH finds.
status=0
dated env PATH=/usr/bin:/bin "$prefix/bin/penscore-nightly" Penscore.Ctl >job.log 2>&1 || status=$?
test "$status" -eq 100 || { cat job.log; exit 1; }
grep -q "^penscore-nightly: running $prefix/bin/penscore (penscore " job.log
echo "installed penscore ran the sample board: error level $status"
