#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the benchmarks need.
# Idempotent and quiet when everything is present. With --fuzz also clang and its libFuzzer runtime,
# which only the fuzz targets (LDS_FUZZ=ON) need.
set -euo pipefail

packages=(
  cmake
  ninja-build
  g++
  pkg-config
  libgtest-dev
  libgmock-dev
  googletest
  libbenchmark-dev
  zlib1g-dev
  libpcre2-dev
  libjpeg62-turbo-dev
  libcurl4-openssl-dev
  libssl-dev
  python3
  python3-openpyxl
  python3-xlrd
  libxml2-utils
  zip
  unzip
  libreoffice-calc
  sqlite3
  locales
  clang-format
)
if [ "${1:-}" = "--fuzz" ]; then
  packages+=(clang libclang-rt-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
