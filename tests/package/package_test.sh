#!/usr/bin/env bash
# The Debian package that `cpack -G DEB` makes of the build in $1: its name,
# version and dependencies, its files, and the programs in it (which start
# unconfigured, whatever was done with build/wavepick).
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  exit 1
fi
packages=("$work"/out/*.deb)
[ ${#packages[@]} -eq 1 ] || { echo "FAIL: expected one package, found: ${packages[*]}"; exit 1; }
deb=${packages[0]}

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = wavepick ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = 2.42 ] || fail "Version is '$(field Version)'"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is '$(field Architecture)'"
[ "$(field Section)" = sound ] || fail "Section is '$(field Section)'"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"
depends=$(field Depends)
names=$(tr ',' '\n' <<<"$depends" | awk '{ print $1 }')
for library in libc6 libstdc++6 libgcc-s1 libsdl2-2.0-0 libarchive13; do
  grep -Fxq "$library" <<<"$names" || fail "Depends lacks $library: $depends"
done

# Every file of the package, and nothing else (folders aside).
listing=$(dpkg-deb -c "$deb")
files=$(awk '$1 !~ /^d/ { print $1, $2, $NF }' <<<"$listing" | sort)
expected=$(sort <<'LIST'
-rw-r--r-- root/root ./usr/share/man/man1/wavepick-rip.1
-rw-r--r-- root/root ./usr/share/man/man1/wavepick.1
-rwxr-xr-x root/root ./usr/bin/wavepick
-rwxr-xr-x root/root ./usr/bin/wavepick-rip
LIST
)
[ "$files" = "$expected" ] || fail "the package's files are:
$files
expected:
$expected"

# The programs as installed: the ripper runs, and wavepick carries no stored
# configuration, so its first start asks the questions.
dpkg-deb -x "$deb" "$work/root"
program="$work/root/usr/bin/wavepick"
if tail -c 144 "$program" | head -c 8 | cmp -s - <(printf 'Config:\0'); then
  fail "the packaged wavepick carries a configuration block"
fi
"$work/root/usr/bin/wavepick-rip" --version >/dev/null || fail "wavepick-rip --version failed"
set +e
output=$(printf '0\n\n' | XDG_CONFIG_HOME="$work/config" "$program" --no-audio /? 2>&1)
status=$?
set -e
[ $status -eq 1 ] || fail "wavepick /? ended with status $status: $output"
grep -q -- "----------- Wavepick 2.42 configuration -----------" <<<"$output" || fail "no questions at the first start: $output"
grep -q "Syntax: Wavepick" <<<"$output" || fail "no usage after the questions: $output"
man_page="$work/root/usr/share/man/man1/wavepick.1"
grep -q '^\.TH WAVEPICK 1' "$man_page" || fail "wavepick.1 is no manual page"

if [ $failures -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "package $(basename "$deb"): fields, files and programs as expected"
