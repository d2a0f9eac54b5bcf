#!/usr/bin/env bash
# Builds the player, the demo game and the author's reference (release, into
# build/release; the reference is docs/reference.md there) and plays the demo
# in a window. Installs the Debian packages that are missing first.
# Arguments go on to kesplayer: `bash scripts/play.sh -ll Info`.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
build="${KES_BUILD_DIR:-$root/build/release}"
bash scripts/build.sh --target kesplayer demo kes_reference
# The build's demo, whatever folder the command is run from.
exec "$build/src/app/player/kesplayer" -w "$build/demo/demo.kes" "$@"
