#!/usr/bin/env bash
# Installs the Debian packages that building and running the program need; with --tests also the
# ones only the tests and benchmarks need (test framework, benchmark library, the peer tools that
# judge our files, clang-format for tools/check-format.sh, clang-tidy for tools/check-naming.py, and
# clang with its libFuzzer runtime, with which a test builds the fuzz targets); --fuzz installs the
# same; with --bench the test packages and node with npm for the benchmarks' Node.js peer (bench/node;
# the bench installs its driver with npm ci). Idempotent and quiet when all is present.
set -euo pipefail

packages=(
  cmake
  ninja-build
  g++
  pkg-config
  zlib1g-dev
  libpcre2-dev
  libjpeg62-turbo-dev
  libcurl4-openssl-dev
  # the Unicode case folding of SQL column names
  libicu-dev
  libssl-dev
  qt6-base-dev
  # the scheduler reads schedules in a zone passed in, from the system's zone database
  libhowardhinnant-date-dev
  tzdata
)

test_packages=(
  libgtest-dev
  libgmock-dev
  googletest
  libbenchmark-dev
  libbson-dev
  python3
  python3-openpyxl
  python3-xlrd
  python3-xlsxwriter
  python3-pymongo
  python3-pymongo-ext
  python3-bson-ext
  libxml2-utils
  jq
  zip
  unzip
  libreoffice-calc
  sqlite3
  time
  locales
  libxlsxwriter-dev
  # the task runner's line in the user's crontab
  cron
  # systemd-analyze cross-checks the trigger evaluator's calendar
  systemd
  # the format check lists the tracked sources
  git
  clang-format
  # a developer's check of the names a change adds
  clang-tidy
  # test-only: real databases that load the SQL scripts
  postgresql
  mariadb-server
  mariadb-client
  python3-psycopg2
  python3-pymysql
  # test-only: judges of compound files and a second maker of .xls fixtures
  python3-olefile
  python3-xlwt
  # test-only: an HTML reader that parses as a browser does
  python3-html5lib
  # test-only: a display server for the window screenshots and the real-screen tests, and the
  # tool that drives those with real key and mouse events
  xvfb
  xauth
  xdotool
  # test-only: the stacking of the windows, to tell which one is in front
  x11-utils
  # a test builds the fuzz targets with clang and its libFuzzer runtime (fuzz/run.sh --build)
  clang
  libclang-rt-14-dev
  # a window manager, so the real-screen tests also see the windows placed as on a desktop
  openbox
  # test-only: a run's system calls, to see that no name made beside a destination is opened again
  strace
)

case "${1:-}" in
  "") ;;
  --tests) packages+=("${test_packages[@]}") ;;
  --fuzz) packages+=("${test_packages[@]}") ;;
  --bench)
    packages+=("${test_packages[@]}")
    # A node that came with its own npm is kept; Debian's comes in two packages.
    command -v npm >/dev/null || packages+=(nodejs npm)
    ;;
  *) echo "usage: tools/setup.sh [--tests | --fuzz | --bench]" >&2; exit 2 ;;
esac

# Number output is checked under a locale whose decimal separator is a comma.
ensure_locale() {
  if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    local S=""
    [ "$(id -u)" -ne 0 ] && S="sudo"
    $S sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen 2>/dev/null || true
    grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null || echo 'de_DE.UTF-8 UTF-8' | $S tee -a /etc/locale.gen >/dev/null
    $S locale-gen >/dev/null
  fi
}

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  case "${1:-}" in --tests | --bench) ensure_locale ;; esac
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
case "${1:-}" in --tests | --bench) ensure_locale ;; esac
exit 0
