#!/usr/bin/env bash
# The particle benchmark against LOVE 11.4 in one Xvfb run: 10,000 live
# additive particles of one 16 x 16 picture updated by 1/60 s and drawn each
# frame, ours drawn as the player draws (Particles) and through the
# framebuffer composed onto the window (ParticlesComposed), LOVE straight
# into the window and through a canvas of the window's size; then a table of
# both and the ratios.
# KES_BENCH_SECONDS: seconds measured per row (default 3);
# KES_BENCH_ROUNDS: rounds, each running ours and then LOVE (default 2);
# KES_BENCH_JOBS: build jobs (default all processors); KES_BENCH_SKIP_BUILD=1
# runs what build/bench holds without installing or building;
# LP_NUM_THREADS: llvmpipe's rasteriser threads, the same for both sides
# (default 0: all drawing in the calling thread).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
build="$root/build/bench"
seconds="${KES_BENCH_SECONDS:-3}"
rounds="${KES_BENCH_ROUNDS:-2}"
export LP_NUM_THREADS="${LP_NUM_THREADS:-0}"

if [ "${KES_BENCH_INSIDE:-}" = 1 ]; then
  out="$KES_BENCH_OUT"
  for round in $(seq 1 "$rounds"); do
    echo "== round $round: kesplayer (effects_benchmarks, the particle benchmarks)"
    "$build/bench/effects/effects_benchmarks" --benchmark_filter='^(ParticleUpdate|ParticlesComposed|Particles)$' \
      --benchmark_min_time="$seconds" \
      --benchmark_out="$out/ours_$round.json" --benchmark_out_format=json
    for target in window canvas; do
      echo "== round $round: LOVE $target"
      # An error in LOVE leaves its error screen open: it gets a time limit.
      timeout "$((seconds + 60))" love "$root/bench/effects/love_particles" "$seconds" "$target" |
        tee "$out/love_${target}_$round.txt"
    done
  done
  exit 0
fi

if [ "${KES_BENCH_SKIP_BUILD:-}" != 1 ]; then
  source scripts/bench-love.sh
  bench_install_and_build bench-particles effects_benchmarks
fi

out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
KES_BENCH_INSIDE=1 KES_BENCH_OUT="$out" xvfb-run -a -s "-screen 0 1280x1024x24" bash "${BASH_SOURCE[0]}"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

# A counter of our run's benchmark `name` from the JSON of a round.
ours() {
  awk -v name="\"$1\"," -v counter="\"$2\":" '
    $1 == "\"name\":" { found = ($2 == name) }
    found && $1 == counter { sub(/,$/, "", $2); print $2; found = 0 }' "$out/ours_$3.json"
}
love_value() { awk -v key="$2" '$1 == key { print $2 }' "$out/love_$1_$3.txt"; }
ratio() { awk -v a="${1:-0}" -v b="${2:-0}" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
num() { printf '%.1f' "${1:-0}"; }
count() { printf '%.0f' "${1:-0}"; }

echo
echo "LP_NUM_THREADS=$LP_NUM_THREADS; fps, processor ms per frame and update microseconds per frame"
printf '%-5s %-22s %8s %8s %9s %7s\n' round row fps cpu_ms update_us live
for round in $(seq 1 "$rounds"); do
  printf '%-5s %-22s %8s %8s %9s %7s\n' "$round" "ours ParticleUpdate" - - \
    "$(num "$(ours ParticleUpdate update_us "$round")")" "$(count "$(ours ParticleUpdate live "$round")")"
  for row in Particles ParticlesComposed; do
    printf '%-5s %-22s %8s %8s %9s %7s\n' "$round" "ours $row" "$(num "$(ours "$row" fps "$round")")" \
      "$(num "$(ours "$row" cpu_ms "$round")")" "$(num "$(ours "$row" update_us "$round")")" \
      "$(count "$(ours "$row" live "$round")")"
  done
  for target in window canvas; do
    printf '%-5s %-22s %8s %8s %9s %7s\n' "$round" "LOVE $target" "$(num "$(love_value "$target" fps "$round")")" \
      "$(num "$(love_value "$target" cpu_ms "$round")")" "$(num "$(love_value "$target" update_us "$round")")" \
      "$(love_value "$target" live "$round")"
  done
  echo "      cpu_ms ours/LOVE: window $(ratio "$(ours Particles cpu_ms "$round")" "$(love_value window cpu_ms "$round")")," \
    "composed/canvas $(ratio "$(ours ParticlesComposed cpu_ms "$round")" "$(love_value canvas cpu_ms "$round")");" \
    "update ours/LOVE $(ratio "$(ours ParticlesComposed update_us "$round")" "$(love_value canvas update_us "$round")")"
done
