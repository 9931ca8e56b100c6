#!/usr/bin/env bash
# Installs what building and testing Wavepick needs on Debian 12, through
# sudo when not root. Packages already present are left alone.
set -euo pipefail
packages=(cmake g++ make pkg-config libgtest-dev googletest libbenchmark-dev libsdl2-dev tmux clang sox libarchive-dev libarchive-tools libxxhash-dev xxhash libxmp-dev libseccomp-dev dpkg-dev file lintian xvfb xdotool x11-apps libflac-dev flac sndfile-programs)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
