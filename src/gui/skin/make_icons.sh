#!/bin/sh
# Draws the skin's icons as SVG and turns them into PNG with rsvg-convert
# (librsvg2-bin). Run from anywhere; writes beside this script.
set -e
here=$(dirname "$0")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cat > "$tmp/close_small.svg" <<'SVG'
<svg xmlns="http://www.w3.org/2000/svg" width="12" height="12" viewBox="0 0 12 12">
  <path d="M3 3 L9 9 M9 3 L3 9" stroke="#e0e0e0" stroke-width="1.6" stroke-linecap="round"/>
</svg>
SVG
cat > "$tmp/pin_small.svg" <<'SVG'
<svg xmlns="http://www.w3.org/2000/svg" width="12" height="12" viewBox="0 0 12 12">
  <circle cx="6" cy="4.5" r="2.5" fill="#e0e0e0"/>
  <path d="M6 7 L6 11" stroke="#e0e0e0" stroke-width="1.4" stroke-linecap="round"/>
</svg>
SVG
for icon in close_small pin_small; do
  rsvg-convert -w 12 -h 12 -o "$here/$icon.png" "$tmp/$icon.svg"
done
