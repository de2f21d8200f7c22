#!/bin/sh
# Builds the Debian package, unpacks it as dpkg would, and runs the unpacked
# program on the sample board it carries; its man page must render cleanly
# and lintian, where installed, must find no error.
set -eu
work=$1
source=$2
faketime_library=$3
# Runs a command as if the clock said the suite's date; file times stay true.
dated() {
  env LD_PRELOAD="$faketime_library" FAKETIME='@2026-12-17 12:00:00' NO_FAKE_STAT=1 \
    DONT_FAKE_MONOTONIC=1 ASAN_OPTIONS=verify_asan_link_order=0 "$@"
}
deb=$("$source/tools/build-package" "$work/package")
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
doc=$root/usr/share/doc/penscore
share=$root/usr/share/penscore

# The package's version names the commit that --version names.
version=$(dpkg-deb -f "$deb" Version)
commit=${version##*.g}
case "$(dated "$root/usr/bin/penscore" --version)" in
  "penscore ${version%%+*} (built from git commit $commit"*) ;;
  "penscore $version (built from a source tree without git history)") ;;
  *) echo "--version does not name the package's commit ($version)"; exit 1 ;;
esac
cp -r "$share/examples/board" "$root/board"
status=0
(cd "$root/board" && dated "$root/usr/bin/penscore" Penscore.Ctl >run.log) || status=$?
test "$status" -eq 100
grep -q "John Doe (45 messages!)" "$root/board/TopTen.Mec"
# What the nightly job needs, where a minimal image keeps it.
test -x "$root/usr/bin/penscore-nightly"
test -f "$root/usr/lib/systemd/system/penscore.service"
test -f "$root/usr/lib/systemd/system/penscore.timer"
test -f "$share/penscore.cron"
test -f "$doc/README.md"
test -f "$doc/docs/troubleshooting.md"  # where the README links

# The nightly job compiles the bulletin after a level-100 run, and only then,
# and then each period bulletin, its path as the command's last argument; it
# leaves the logs alone.
cp -r "$share/examples/board" "$root/night"
cd "$root/night"
logs_before=$(cat logs/*)
nightly() {
  dated "$root/usr/bin/penscore-nightly" "$@" >/dev/null 2>&1
}
status=0
nightly Penscore.Ctl sh -c 'cp "$1" "$1.bbs"' mecca TopTen.Mec || status=$?
test "$status" -eq 100
cmp -s TopTen.Mec TopTen.Mec.bbs
cmp -s TopYear.Mec TopYear.Mec.bbs
cmp -s TopAll.Mec TopAll.Mec.bbs
test "$(cat logs/*)" = "$logs_before"
status=0
nightly Penscore.Ctl false || status=$?
test "$status" -eq 2
printf 'Sysop A\n' >bad.Ctl
rm ./*.bbs
status=0
nightly bad.Ctl sh -c 'cp "$1" "$1.bbs"' mecca TopTen.Mec || status=$?
test "$status" -eq 11
test ! -e TopTen.Mec.bbs
# --wait goes on to Penscore: behind another run's lock, 0 gives up at once.
# The lock is held until the job is done, however loaded the machine.
if command -v flock >/dev/null 2>&1; then
  rm -f held
  flock -o stats sh -c 'echo $$ >held.new && mv held.new held && exec sleep 600' &
  holder=$!
  while kill -0 "$holder" 2>/dev/null && ! [ -s held ]; do sleep 0.05; done
  status=0
  nightly --wait 0 Penscore.Ctl sh -c 'cp "$1" "$1.bbs"' mecca TopTen.Mec || status=$?
  kill "$(cat held)" 2>/dev/null || true
  wait "$holder" 2>/dev/null || true
  test "$status" -eq 21
  test ! -e TopTen.Mec.bbs
fi
cd /

warnings=$(zcat "$root/usr/share/man/man1/penscore.1.gz" | groff -man -ww -Tutf8 -z 2>&1)
test -z "$warnings" || { echo "$warnings"; exit 1; }

if command -v lintian >/dev/null 2>&1; then
  errors=$(lintian "$deb" 2>/dev/null | grep '^E:' || true)
  test -z "$errors" || { echo "$errors"; exit 1; }
fi
echo "$(basename "$deb"): the unpacked program ran the sample board; the nightly job compiled after 100 only"
