# Sourced by the sample scripts: start_sample_server BIN OUT starts lds-test-mongod on tools/sample-data on a
# free port (log in OUT/server.log), stops it when the script exits, and sets `port`.
start_sample_server() {
  local bin=$1 out=$2 data
  data="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/sample-data"
  "$bin/lds-test-mongod" --port 0 --data "$data" >"$out/server.port" 2>"$out/server.log" &
  server=$!
  trap 'kill "$server" 2>/dev/null || true' EXIT
  for _ in $(seq 50); do
    [ -s "$out/server.port" ] && break
    sleep 0.1
  done
  port=$(head -n1 "$out/server.port")
  [ -n "$port" ] || { echo "lds-test-mongod did not start; see $out/server.log" >&2; exit 1; }
}
