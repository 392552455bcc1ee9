#!/usr/bin/env bash
# xylor serve under load, on the demo model, with 1 and 2 server threads:
#  - GET .../location for a new place every request (bench/serve_places.lua),
#    wrk with 2 threads and 32 keep-alive connections for 10 s: requests/s,
#    median and 99th percentile latency;
#  - POST /v1/requests with the 10,000-place request of
#    bench/json_processor_places.sh: best wall time of 5 (curl).
# wrk runs on the same machine, so on 2 cores it takes CPU from the server.
#
# Usage: bench/serve_wrk.sh [BUILD_DIR]
#   BUILD_DIR default build/release (built here). Needs wrk and curl.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
if [ $# -lt 1 ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release --target xylor SunPath XYLORlib >/dev/null
fi
for tool in wrk curl python3; do
  command -v "$tool" >/dev/null || { echo "serve_wrk: $tool is missing (scripts/bootstrap)" >&2; exit 1; }
done

tree=$(mktemp -d)
server=""
cleanup() {
  if [ -n "$server" ]; then
    kill -KILL "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf -- "$tree"
}
trap cleanup EXIT
fail() {
  echo "serve_wrk: $*" >&2
  exit 1
}

export HOME=$tree/home XDG_DATA_HOME=$tree/home/data XDG_CONFIG_HOME=$tree/home/config
mkdir -p "$HOME"
scripts/install_demo_model "$tree/appdata" >/dev/null
places=10000
scripts/demo_places_request.py "$places" "$tree/places.json"

# start THREADS: the server on a free port (its access log, standard error, to
# /dev/null); sets server and port.
start() {
  local line i
  : >"$tree/serve.out" # there before the program writes: read at once below
  "$build/bin/xylor" serve --listen 127.0.0.1:0 --appdata "$tree/appdata" --threads "$1" \
    >"$tree/serve.out" 2>/dev/null &
  server=$!
  for ((i = 0; i < 300; i++)); do
    line=$(head -n 1 "$tree/serve.out")
    if [[ $line =~ ^xylor\ serve:\ listening\ on\ http://127\.0\.0\.1:([0-9]+)/$ ]]; then
      port=${BASH_REMATCH[1]}
      return
    fi
    kill -0 "$server" 2>/dev/null || fail "xylor serve --threads $1 ended before it listened"
    sleep 0.1
  done
  fail "xylor serve --threads $1 printed no 'listening on' line within 30 s"
}

stop() {
  local status=0
  kill -TERM "$server"
  wait "$server" || status=$?
  server=""
  [ $status -eq 0 ] || fail "xylor serve exited with status $status after SIGTERM"
}

# figure NAME: the value of NAME=... in the line of serve_places.lua.
figure() { sed -n "s/^serve_places: .*\b$1=\([0-9.]*\).*/\1/p" "$tree/wrk.txt"; }

rows=()
for threads in 1 2; do
  start "$threads"
  # One request first: the model loads before the clock runs.
  status=$(curl -sS -o /dev/null -w '%{http_code}' \
    "http://127.0.0.1:$port/v1/models/demo/location?lat=49.2&lon=16.6&date=2024-07-15")
  [ "$status" = 200 ] || fail "warm-up request: status $status"

  wrk -t2 -c32 -d10s --latency -s bench/serve_places.lua "http://127.0.0.1:$port" >"$tree/wrk.txt"
  grep -q '^serve_places: ' "$tree/wrk.txt" || fail "wrk printed no figures: $(cat "$tree/wrk.txt")"
  for counter in connect_errors read_errors write_errors timeouts not_2xx; do
    [ "$(figure "$counter")" = 0 ] ||
      fail "wrk with --threads $threads: $counter=$(figure "$counter") (all figures: $(grep '^serve_places: ' "$tree/wrk.txt"))"
  done
  rate=$(python3 -c 'import sys; print(f"{int(sys.argv[1]) / float(sys.argv[2]):.0f}")' \
    "$(figure requests)" "$(figure seconds)")

  best=""
  for _ in 1 2 3 4 5; do
    result=$(curl -sS -o "$tree/answer.json" -w '%{http_code} %{time_total}' \
      -H 'Content-Type: application/json' --data-binary "@$tree/places.json" \
      "http://127.0.0.1:$port/v1/requests")
    [ "${result% *}" = 200 ] || fail "POST of $places places: status ${result% *}"
    best=$(python3 -c 'import sys; print(min(float(a) for a in sys.argv[1:] if a))' "${result#* }" "$best")
  done
  answered=$(python3 -c '
import json, sys
doc = json.load(open(sys.argv[1]))
print(sum(isinstance(l["DevStageIndex"], float) for l in doc["Locations"]))' "$tree/answer.json")
  [ "$answered" -gt 0 ] || fail "POST of $places places: no place answered"
  stop

  rows+=("$(printf '%7s  %10s  %8.2f  %8.2f  %13.3f s (%s answered)' "$threads" "$rate" \
    "$(figure p50_us)e-3" "$(figure p99_us)e-3" "$best" "$answered")")
done

echo "xylor serve on the demo model; GET .../location: wrk -t2 -c32 -d10s, a new place every request"
printf '%7s  %10s  %8s  %8s  %s\n' threads requests/s "p50 ms" "p99 ms" "POST $places places (best of 5)"
printf '%s\n' "${rows[@]}"
