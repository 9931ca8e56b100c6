#!/usr/bin/env bash
# The Debian package that `cpack -G DEB` makes of the build in $1: its name,
# version and dependencies, its files, lintian's verdict (no errors; the
# warnings and notes are shown), and the programs in it (which start
# unconfigured, whatever was done with build/wavepick, and never write
# themselves, root running them or not).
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
-rw-r--r-- root/root ./usr/share/doc/wavepick/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/wavepick/copyright
-rw-r--r-- root/root ./usr/share/man/man1/wavepick-rip.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/wavepick.1.gz
-rwxr-xr-x root/root ./usr/bin/wavepick
-rwxr-xr-x root/root ./usr/bin/wavepick-rip
LIST
)
[ "$files" = "$expected" ] || fail "the package's files are:
$files
expected:
$expected"

# What Debian's own check says. Errors fail the test; everything else it
# reports is listed (informational tags included), so nothing goes unseen.
if ! command -v lintian >/dev/null; then
  fail "lintian is not installed (scripts/setup.sh installs it)"
else
  lintian --display-info --fail-on error "$deb" >"$work/lintian.log" 2>&1
  lintian_status=$?
  grep -v '^running with root privileges' "$work/lintian.log" || true
  [ $lintian_status -eq 0 ] || fail "lintian found errors (status $lintian_status)"
  grep -q '^E: ' "$work/lintian.log" && fail "lintian reported errors"
fi

# The programs are stripped of their debug information.
dpkg-deb -x "$deb" "$work/root"
for binary in wavepick wavepick-rip; do
  if file "$work/root/usr/bin/$binary" | grep -q 'with debug_info\|not stripped'; then
    fail "$binary is not stripped: $(file "$work/root/usr/bin/$binary")"
  fi
done
man_page="$work/root/usr/share/man/man1/wavepick.1.gz"
zcat "$man_page" | grep -q '^\.TH WAVEPICK 1' || fail "wavepick.1.gz is no manual page"
zcat "$work/root/usr/share/doc/wavepick/changelog.gz" | head -n 1 | grep -q '^wavepick (2.42) ' ||
  fail "the changelog does not begin with this version"

# The programs as installed: the ripper runs, and wavepick carries no stored
# configuration, so its first start asks the questions.
program="$work/root/usr/bin/wavepick"
cp "$program" "$work/wavepick.as-packaged"
if tail -c 144 "$program" | head -c 8 | cmp -s - <(printf 'Config:\0'); then
  fail "the packaged wavepick carries a configuration block"
fi
"$work/root/usr/bin/wavepick-rip" --version >/dev/null || fail "wavepick-rip --version failed"
[ "$("$program" --version)" = "wavepick 2.42" ] || fail "wavepick --version says '$("$program" --version)'"
set +e
output=$(printf '0\n\n' | XDG_CONFIG_HOME="$work/config" "$program" --no-audio /? 2>&1)
status=$?
set -e
[ $status -eq 1 ] || fail "wavepick /? ended with status $status: $output"
grep -q -- "----------- Wavepick 2.42 configuration -----------" <<<"$output" || fail "no questions at the first start: $output"
grep -q "Syntax: Wavepick" <<<"$output" || fail "no usage after the questions: $output"
# Whoever runs it (this test may run as root, who could write it), the
# installed program stays as packaged and the answers go to the user's file.
cmp -s "$program" "$work/wavepick.as-packaged" || fail "the first start changed the installed program (run as uid $(id -u))"
grep -q "^Config Saved.. in $work/config/wavepick/config\$" <<<"$output" || fail "the answers were not kept in the user's file: $output"
[ "$(stat -c %s "$work/config/wavepick/config" 2>/dev/null)" = 144 ] || fail "the user's file holds no block"
set +e
again=$(XDG_CONFIG_HOME="$work/config" "$program" --no-audio /? 2>&1 </dev/null)
set -e
grep -q "configuration -----------" <<<"$again" && fail "the second start asked again: $again"
cmp -s "$program" "$work/wavepick.as-packaged" || fail "the second start changed the installed program"

if [ $failures -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "package $(basename "$deb"): fields, files and programs as expected"
