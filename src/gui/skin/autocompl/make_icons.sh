#!/bin/sh
# Draws the completion list's six icons (class, enum, interface, local,
# method, var) as SVG beside this script and turns them into 14-pixel PNG
# with rsvg-convert (librsvg2-bin). Run from anywhere.
set -e
here=$(dirname "$0")
icon() {
  # name, fill colour, letter
  cat > "$here/$1.svg" <<SVG
<svg xmlns="http://www.w3.org/2000/svg" width="14" height="14" viewBox="0 0 14 14">
  <rect x="1" y="1" width="12" height="12" rx="3" fill="$2"/>
  <text x="7" y="10.5" font-family="DejaVu Sans, sans-serif" font-size="9" font-weight="bold"
        text-anchor="middle" fill="#ffffff">$3</text>
</svg>
SVG
  rsvg-convert -w 14 -h 14 -o "$here/$1.png" "$here/$1.svg"
}
icon class "#c08020" C
icon enum "#2080c0" E
icon interface "#8040c0" I
icon local "#409040" L
icon method "#a03070" M
icon var "#607080" V
