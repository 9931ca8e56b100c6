#!/usr/bin/env bash
# Usage: rip_link_test.sh BINARY LIBRARY...
# Fails when BINARY defines any symbol that one of the LIBRARY archives
# defines (functions and data; the weak copies of inline functions and
# templates, which every user holds, do not count), when it needs a shared
# SDL2 library, or when it loads libarchive as it starts rather than when
# it first meets an archive.
set -euo pipefail
binary=$1; shift

# The strong definitions of a file, one mangled name a line.
strong_symbols() { nm --defined-only "$1" 2>/dev/null | awk 'NF == 3 && $2 ~ /^[TDBRG]$/ { print $3 }' | sort -u; }

linked=$(mktemp); trap 'rm -f "$linked"' EXIT
strong_symbols "$binary" > "$linked"
if [ ! -s "$linked" ]; then
  echo "no symbols read from $binary" >&2
  exit 1
fi

status=0
for library in "$@"; do
  own=$(strong_symbols "$library")
  if [ -z "$own" ]; then
    echo "no symbols read from $library" >&2
    exit 1
  fi
  found=$(comm -12 "$linked" <(echo "$own"))
  if [ -n "$found" ]; then
    echo "$(basename "$binary") holds $(echo "$found" | wc -l) symbol(s) of $(basename "$library"):" >&2
    echo "$found" | c++filt | head -20 >&2
    status=1
  fi
done

for library in libSDL2 libarchive; do
  if ldd "$binary" 2>/dev/null | grep -q "$library"; then
    echo "$(basename "$binary") needs $library as it starts:" >&2
    ldd "$binary" | grep "$library" >&2
    status=1
  fi
done
exit $status
