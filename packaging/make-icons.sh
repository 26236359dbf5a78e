#!/usr/bin/env bash
# Makes the hicolor PNG sizes of the application's icon from its SVG:
#   make-icons.sh ICON.svg OUTPUT_FOLDER NAME
# writes OUTPUT_FOLDER/<size>x<size>/apps/NAME.png for each size launchers and stores ask for.
# Uses rsvg-convert (librsvg2-bin); ImageMagick's convert when that is missing.
set -euo pipefail
svg=$1
out=$2
name=$3
sizes=(16 24 32 48 64 128 256 512)

for size in "${sizes[@]}"; do
  folder="$out/${size}x${size}/apps"
  mkdir -p "$folder"
  if command -v rsvg-convert >/dev/null; then
    rsvg-convert -w "$size" -h "$size" -o "$folder/$name.png.tmp" "$svg"
  else
    convert -background none -density $((size * 72 / 128 * 2)) "$svg" -resize "${size}x${size}" \
      "png32:$folder/$name.png.tmp"
  fi
  mv "$folder/$name.png.tmp" "$folder/$name.png"
done
