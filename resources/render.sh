#!/usr/bin/env bash
# Renders the PNGs the windows use from their SVG sources (rsvg-convert, Debian's
# librsvg2-bin). The PNGs are committed; run this only after changing an SVG.
#   NAME.png     at the picture's own size, for screens at device pixel ratio 1
#   NAME@2x.png  at twice the size; Qt picks it on screens at ratio 2
#   icon-N.png   the window icon at N x N pixels (icon.png is the 32 px one)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
for name in logo splash help_banner; do
  rsvg-convert "$name.svg" -o "$name.png"
  rsvg-convert --zoom 2 "$name.svg" -o "$name@2x.png"
done
rsvg-convert icon.svg -o icon.png
for size in 16 48 64 128 256; do
  rsvg-convert --width "$size" --height "$size" icon.svg -o "icon-$size.png"
done
