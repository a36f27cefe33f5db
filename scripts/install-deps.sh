#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need (the hand-over
# kits' tests run under node, duk and lua5.3, and acorn checks for ES5).
set -euo pipefail
packages=(cmake g++ make libgtest-dev libgmock-dev libbenchmark-dev libvterm-dev libncurses-dev python3 tmux socat
  telnet groff-base man-db dpkg-dev file clang libclang-rt-14-dev
  nodejs node-acorn duktape lua5.3 sqlite3)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
