#!/usr/bin/env bash
# Xylor_JSON end to end on one request with many places of the demo model:
# start-up, model loading, every place through the model library, result,
# archive copy and report. Prints the wall time of the "/run".
#
# Usage: bench/json_processor_places.sh [PLACES] [BUILD_DIR]
#   PLACES default 10000; BUILD_DIR default build/release (built here).
# Everything lives in a temporary tree: application data directory with the
# demo model, settings, source, destination and archive directories.
set -euo pipefail
cd "$(dirname "$0")/.."
places=${1:-10000}
build=${2:-build/release}
if [ $# -lt 2 ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release --target Xylor_JSON SunPath XYLORlib >/dev/null
fi

tree=$(mktemp -d)
trap 'rm -rf -- "$tree"' EXIT
mkdir -p "$tree"/{home,data/XYLOR,config,sysconfig,runtime,src,dst,arc}
chmod 700 "$tree/runtime"
scripts/install_demo_model "$tree/data/XYLOR" >/dev/null
# The request is complete before the run starts: no settle time to wait.
printf 'Source=%s\nDestination=%s\nArchiv=%s\nDeleteSource=0\nSettleSeconds=0\n' \
  "$tree/src" "$tree/dst" "$tree/arc" >"$tree/data/XYLOR/Xylor_JSON.ini"

scripts/demo_places_request.py "$places" "$tree/src/places.json"

size=$(stat -c %s "$tree/src/places.json")
start=$(date +%s.%N)
# The CPU seconds too: on a loaded machine the wall time says little.
TIMEFORMAT='%U %S'
{ time env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$tree/home" \
  XDG_DATA_HOME="$tree/data" XDG_CONFIG_HOME="$tree/config" XDG_CONFIG_DIRS="$tree/sysconfig" \
  XDG_RUNTIME_DIR="$tree/runtime" "$build/bin/Xylor_JSON" /run 2>&3; } 3>&2 2>"$tree/cpu"
end=$(date +%s.%N)
read -r user system <"$tree/cpu"

answered=$(python3 -c '
import json, sys
doc = json.load(open(sys.argv[1]))
print(sum(isinstance(l["DevStageIndex"], float) for l in doc["Locations"]))' "$tree/dst/places.json")
grep -q "End of batch: 1 files processed." "$tree"/arc/Report_*.log
python3 -c "
import sys
t = float(sys.argv[2]) - float(sys.argv[1])
n = int(sys.argv[3])
cpu = float(sys.argv[6]) + float(sys.argv[7])
print(f'Xylor_JSON /run: {n} places ({int(sys.argv[5])/1e6:.1f} MB request), {sys.argv[4]} answered, '
      f'{t:.2f} s end to end, {t / n * 1e6:.0f} us a place; '
      f'CPU {cpu:.3f} s, {cpu / n * 1e6:.0f} us a place')" \
  "$start" "$end" "$places" "$answered" "$size" "$user" "$system"
