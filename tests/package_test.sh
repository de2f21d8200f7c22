#!/bin/sh
# Builds the Debian package, unpacks it as dpkg would, and runs the unpacked
# program on the sample board it carries; its man page must render cleanly
# and lintian, where installed, must find no error.
set -eu
work=$1
source=$2
deb=$("$source/tools/build-package" "$work/package")
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
doc=$root/usr/share/doc/penscore

test "$("$root/usr/bin/penscore" --version)" = "penscore $(dpkg-deb -f "$deb" Version)"
cp -r "$doc/examples/board" "$root/board"
status=0
(cd "$root/board" && "$root/usr/bin/penscore" Penscore.Ctl >run.log) || status=$?
test "$status" -eq 100
grep -q "John Doe (45 messages!)" "$root/board/TopTen.Mec"
for example in penscore.service penscore.timer penscore.cron penscore-nightly; do
  test -f "$doc/examples/$example"
done
test -f "$doc/README.md"

# The nightly wrapper rotates the logs after a level-100 run, and only then.
cp -r "$doc/examples/board" "$root/night"
cd "$root/night"
status=0
PATH="$root/usr/bin:$PATH" sh "$doc/examples/penscore-nightly" Penscore.Ctl logs/Max.Log \
  >/dev/null 2>&1 || status=$?
test "$status" -eq 100
test ! -e logs/Max.Log && ls logs/Max.Log.* >/dev/null
printf 'Sysop A\n' >bad.Ctl
status=0
PATH="$root/usr/bin:$PATH" sh "$doc/examples/penscore-nightly" bad.Ctl logs/BlueWave.Log \
  >/dev/null 2>&1 || status=$?
test "$status" -eq 11
test -f logs/BlueWave.Log
cd /

warnings=$(zcat "$root/usr/share/man/man1/penscore.1.gz" | groff -man -ww -Tutf8 -z 2>&1)
test -z "$warnings" || { echo "$warnings"; exit 1; }

if command -v lintian >/dev/null 2>&1; then
  errors=$(lintian "$deb" 2>/dev/null | grep '^E:' || true)
  test -z "$errors" || { echo "$errors"; exit 1; }
fi
echo "$(basename "$deb"): the unpacked program ran the sample board; the wrapper rotated after 100 only"
