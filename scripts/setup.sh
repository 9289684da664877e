#!/usr/bin/env bash
# Installs every build and test dependency from Debian's packages and cross-builds what the
# Windows target needs (libsodium). Safe to run again: finished
# steps are skipped. Built artefacts are cached under build/deps.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
deps="$root/build/deps"
mkdir -p "$deps"

need_root() { if [ "$(id -u)" -ne 0 ]; then echo "sudo"; fi; }
SUDO=$(need_root)

packages=(
  build-essential cmake ninja-build pkg-config git
  g++-mingw-w64-x86-64-posix mingw-w64-tools
  wine64 xvfb xauth xdotool imagemagick fonts-noto-cjk
  libsodium-dev nlohmann-json3-dev libcurl4-openssl-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev
  dpkg-dev autoconf automake libtool
  nodejs wrk nginx-light
  libboost1.81-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

enable_deb_src() {
  local f=/etc/apt/sources.list.d/debian.sources
  if [ -f "$f" ] && ! grep -q '^Types: deb deb-src' "$f"; then
    $SUDO sed -i 's/^Types: deb$/Types: deb deb-src/' "$f"
    return 0
  fi
  if [ -f /etc/apt/sources.list ] && ! grep -q '^deb-src' /etc/apt/sources.list; then
    grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' | $SUDO tee -a /etc/apt/sources.list >/dev/null || true
    return 0
  fi
  return 1
}

need_src=0
[ -f "$deps/mingw/lib/libsodium.a" ] || need_src=1

if [ ${#missing[@]} -gt 0 ] || [ $need_src -eq 1 ]; then
  changed=0
  if [ $need_src -eq 1 ] && enable_deb_src; then changed=1; fi
  if [ ${#missing[@]} -gt 0 ] || [ $changed -eq 1 ] || [ ! -d /var/lib/apt/lists ] || [ -z "$(ls /var/lib/apt/lists 2>/dev/null | grep -i source || true)" ]; then
    $SUDO apt-get update -qq
  fi
  if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
fi

# libsodium cross-built for mingw-w64 (static, minimal).
if [ ! -f "$deps/mingw/lib/libsodium.a" ]; then
  tmp=$(mktemp -d)
  (cd "$tmp" && apt-get source -qq libsodium >/dev/null 2>&1)
  src=$(find "$tmp" -maxdepth 1 -type d -name 'libsodium-*' | head -1)
  [ -n "$src" ] || { echo "setup: libsodium source missing" >&2; exit 1; }
  (
    cd "$src"
    ./autogen.sh -s >/dev/null 2>&1 || true
    ./configure -q --host=x86_64-w64-mingw32 --prefix="$deps/mingw" --disable-shared --enable-static \
      --enable-minimal CC=x86_64-w64-mingw32-gcc-posix >/dev/null
    make -s -j"$(nproc)" >/dev/null 2>&1
    make -s install >/dev/null
  )
  rm -rf "$tmp"
fi

# tree-sitter grammar for the PowerShell syntax check (npm registry).
if [ ! -f "$deps/node/node_modules/tree-sitter-powershell/tree-sitter-powershell.wasm" ]; then
  mkdir -p "$deps/node"
  (cd "$deps/node" && [ -f package.json ] || echo '{"private":true}' > package.json
   cd "$deps/node" && npm install --silent --no-audit --no-fund tree-sitter-powershell web-tree-sitter >/dev/null 2>&1) \
    || echo "setup: warning: tree-sitter-powershell could not be installed" >&2
fi
echo "setup: done"
