#!/usr/bin/env bash
# Installs what the build needs on a Debian machine, if it is missing.
#   scripts/setup.sh build   compiler, CMake, Ninja, libpng (for gridinfo's pictures)
#   scripts/setup.sh test    also GoogleTest, the MinGW-w64 cross compiler, Wine, clang
set -euo pipefail

want=(cmake ninja-build g++ libpng-dev)
if [[ "${1:-build}" == test ]]; then
  want+=(libgtest-dev googletest g++-mingw-w64-x86-64-posix wine64 clang libclang-rt-14-dev locales)
fi

missing=()
for pkg in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# The tests that prove numbers ignore the C locale run under a comma-decimal one.
if [[ "${1:-build}" == test ]] && ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo=sudo
  $sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8 >/dev/null 2>&1 || true
fi
