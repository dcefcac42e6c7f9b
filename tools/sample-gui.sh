#!/usr/bin/env bash
# The window on the sample data: starts lds-test-mongod on tools/sample-data on a free port, opens the
# main window (its logon dialog asks for the server: 127.0.0.1 and the port printed here), stops the
# server when the window closes. Expects a built tree in build/ (run.sh gui builds it).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bin=$root/build/bin
out=$root/build/sample-gui
mkdir -p "$out"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh gui: no display (DISPLAY or WAYLAND_DISPLAY) to open the window on" >&2
  exit 2
fi
source "$root/tools/sample-server.sh"
start_sample_server "$bin" "$out"
echo "lds-test-mongod serves tools/sample-data on 127.0.0.1:$port: log on to server 127.0.0.1, port $port"
"$bin/lodestrand"
