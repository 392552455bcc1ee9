#!/bin/bash
# The mosaic of a tiled map, published into its output directory: runs
# `xylor map --mosaic N --out DIR` once every tile succeeded (xylor-map-slurm
# submits it with --dependency=afterok on the array job).
#
#   sbatch --dependency=afterok:JOB xylor-mosaic.sbatch 32 --out /shared/maps/demo
#SBATCH --job-name=xylor-mosaic
#SBATCH --cpus-per-task=1
#SBATCH --output=xylor-mosaic-%j.out
set -euo pipefail
tiles=${1:?usage: xylor-mosaic.sbatch N --out DIR}
shift
exec "${XYLOR:-xylor}" map --mosaic "$tiles" "$@"
