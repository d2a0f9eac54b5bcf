#!/bin/sh
# Lays out the tool window's skin folder: the GUI toolkit's skin extended by
# the styles of the tool pages, and the pages' icons drawn here as SVG and
# turned into PNG with rsvg-convert (librsvg2-bin).
# Usage: make_skin.sh OUTPUT_FOLDER GUI_SKIN_FOLDER
set -e
out=$1
gui=$2
here=$(dirname "$0")
[ -n "$out" ] && [ -d "$gui" ] || { echo "usage: $0 OUTPUT_FOLDER GUI_SKIN_FOLDER" >&2; exit 2; }
mkdir -p "$out/png"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The toolkit's rules first, so the page styles below win where both speak.
cat "$gui/skin.css" "$here/pages.css" > "$out/skin.css"
cp "$here/skin.xml" "$out/skin.xml"
cp "$gui"/*.png "$out/"

icon() {  # name width height, SVG on standard input
  cat > "$tmp/$1.svg"
  rsvg-convert -w "$2" -h "$3" -o "$out/$1.png" "$tmp/$1.svg"
}

icon cursor 16 20 <<'SVG'
<svg xmlns="http://www.w3.org/2000/svg" width="16" height="20" viewBox="0 0 16 20">
  <path d="M1 1 L1 16 L5 12 L8 19 L10.5 18 L7.5 11 L13 11 Z" fill="#ffffff" stroke="#000000" stroke-width="1.2" stroke-linejoin="round"/>
</svg>
SVG
icon play 16 16 <<'SVG'
<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16">
  <path d="M4 2.5 L13 8 L4 13.5 Z" fill="#50c050"/>
</svg>
SVG
icon pause 16 16 <<'SVG'
<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16">
  <rect x="3.5" y="3" width="3" height="10" fill="#e0c040"/>
  <rect x="9.5" y="3" width="3" height="10" fill="#e0c040"/>
</svg>
SVG
icon stop 16 16 <<'SVG'
<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16">
  <rect x="3.5" y="3.5" width="9" height="9" fill="#a0a0a0"/>
</svg>
SVG
icon condition-true 16 16 <<'SVG'
<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16">
  <circle cx="8" cy="8" r="6" fill="#2f8f3f"/>
  <path d="M5 8.3 L7.2 10.5 L11 5.8" stroke="#ffffff" stroke-width="1.8" fill="none" stroke-linecap="round"/>
</svg>
SVG
icon condition-false 16 16 <<'SVG'
<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16">
  <circle cx="8" cy="8" r="6" fill="#a83232"/>
  <path d="M5.5 5.5 L10.5 10.5 M10.5 5.5 L5.5 10.5" stroke="#ffffff" stroke-width="1.8" stroke-linecap="round"/>
</svg>
SVG
icon condition-linked 16 16 <<'SVG'
<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16">
  <circle cx="12" cy="12" r="3.6" fill="#3c78d8" stroke="#ffffff" stroke-width="1"/>
  <path d="M10.3 12 L13.7 12" stroke="#ffffff" stroke-width="1.2"/>
</svg>
SVG
