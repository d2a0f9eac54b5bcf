#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the player need.
# Idempotent: packages already present are left alone and apt is only
# refreshed when something is missing. Package names given as arguments are
# installed too: the benchmark and profiling scripts add their own yardsticks
# and tools that way, without making them a need of the build; so does the
# libFuzzer build its compiler (clang and its fuzzer runtime).
set -euo pipefail

PACKAGES=(
  # build tools
  build-essential cmake ninja-build ccache pkg-config lld git
  # libraries the player links against
  libsdl2-dev libx11-dev libglew-dev libgl1-mesa-dev libegl1-mesa-dev libopenal-dev
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev
  zlib1g-dev libdeflate-dev libpng-dev libwebp-dev libjpeg62-turbo-dev libgif-dev librsvg2-dev
  libogg-dev libvorbis-dev libopusfile-dev libfreetype-dev libfontconfig-dev
  liblua5.3-dev lua5.3 lua-socket lua-socket-dev lua-filesystem lua-filesystem-dev lua-rex-pcre2 lua-rex-pcre2-dev libpcre2-dev
  libcurl4-openssl-dev libbox2d-dev rapidjson-dev librapidxml-dev libassimp-dev
  libcgal-dev libantlr4-runtime-dev uuid-dev antlr4 default-jre-headless libasmjit-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libglm-dev unicode-data
  # the GUI benchmark's peer (Dear ImGui 1.86 and its back-end sources)
  libimgui-dev
  xvfb xauth xdotool mesa-utils ffmpeg webp netpbm libjpeg-turbo-progs
  librsvg2-bin vorbis-tools sox
  # real media used by tests
  fonts-dejavu-core fonts-liberation2 sound-theme-freedesktop alsa-utils
  assimp-testmodels
  # data the build turns into tables
  iso-codes
  # the demo game's pictures are drawn by a Python script
  python3
  "$@"
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
echo "install-deps: installing ${#missing[@]} package(s): ${missing[*]}"
$SUDO apt-get update -qq
# Unpacking without a sync after every file took a seventh off a fresh
# machine's install; a crash in the middle of it means running this again.
$SUDO apt-get install -y -qq --no-install-recommends -o Dpkg::Options::=--force-unsafe-io "${missing[@]}"
