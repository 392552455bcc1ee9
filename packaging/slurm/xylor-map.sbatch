#!/bin/bash
# One tile of a map as a task of a Slurm array job: task I of the array runs
# `xylor map ... --tile I/N`. Submitted by xylor-map-slurm; by hand:
#
#   sbatch --array=1-32 xylor-map.sbatch --tiles 32 --model demo --date 2024-07-15 \
#       --dem /shared/dem.tif --out /shared/maps/demo
#
# Everything after --tiles N goes to `xylor map` unchanged (also the options of
# season series and outlooks). N is given, not taken from the array's size, so
# that one failed tile can be run again alone (--array=3). Tiles of one map
# share its run id, so their mosaic never mixes runs. A site adds its
# partition, account and time limit on the command line or below.
#SBATCH --job-name=xylor-map
#SBATCH --cpus-per-task=1
#SBATCH --output=xylor-map-%A_%a.out
set -euo pipefail
tiles=${SLURM_ARRAY_TASK_COUNT:-}
if [ "${1:-}" = --tiles ]; then
  tiles=${2:?--tiles needs a number}
  shift 2
fi
: "${SLURM_ARRAY_TASK_ID:?submit as an array job: sbatch --array=1-N}"
[ -n "$tiles" ] || { echo "xylor-map.sbatch: --tiles N missing" >&2; exit 2; }
exec "${XYLOR:-xylor}" map "$@" --tile "$SLURM_ARRAY_TASK_ID/$tiles"
