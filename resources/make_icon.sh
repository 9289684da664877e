#!/usr/bin/env bash
# Draws the program icon (our own artwork) and packs the seven sizes into
# app.ico: 256, 128, 64, 48, 32, 24 and 16 pixels, 32-bit with alpha.
set -euo pipefail
out=${1:-$(dirname "$0")/app.ico}
convert=/usr/bin/convert
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# A rounded amber tile with a white gauge arc and needle.
"$convert" -size 256x256 xc:none \
  -fill '#7E5F2C' -draw 'roundrectangle 8,8 247,247 44,44' \
  -fill none -stroke white -strokewidth 22 -draw 'arc 48,64 208,224 180,360' \
  -stroke '#F2C14E' -strokewidth 18 -draw 'line 128,150 186,92' \
  -stroke none -fill white -draw 'circle 128,150 128,170' \
  -fill white -draw 'roundrectangle 60,196 196,214 8,8' \
  PNG32:"$tmp/icon256.png"
"$convert" "$tmp/icon256.png" -depth 8 -define icon:auto-resize=256,128,64,48,32,24,16 "$out"
