#!/usr/bin/env bash
# Regenerates the README's pictures (docs/pictures/*.png) from the demo's screenshots:
# runs the demo headless (arguments go to scripts/demo.sh, e.g. --no-build), then cuts
# each chosen step to its windows and stores it small.
#
# Usage: bash scripts/readme-pictures.sh [--no-build]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
shots=$root/demo-out/shots
pictures=$root/docs/pictures

bash "$root/scripts/demo.sh" --headless "$@"

# picture name = the demo step it shows
picks=(
  launcher-question:launcher-question
  launcher-downloading:launcher-downloading
  launcher-notes:launcher-notes
  crash-dialog:crash-dialog-countdown
  crash-sent:crash-report-sent
)
mkdir -p "$pictures"
for pick in "${picks[@]}"; do
  name=${pick%%:*}
  shot=$(ls "$shots"/[0-9][0-9]-"${pick#*:}".png 2> /dev/null | head -n 1)
  [ -n "$shot" ] || { echo "readme pictures: the demo left no '${pick#*:}' step" >&2; exit 1; }
  # Cut away the empty screen around the windows; 8-bit colour keeps the files small.
  convert "$shot" -trim +repage -strip -colors 256 "$pictures/$name.png"
  echo "  $pictures/$name.png ($(identify -format '%wx%h' "$pictures/$name.png"), $(stat -c %s "$pictures/$name.png") bytes)"
done
