#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them (not part of CI). Extra arguments go to every
# benchmark binary, e.g. --benchmark_filter=Convolution.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/deps.sh

export CCACHE_BASEDIR="$root"
build="$root/build/release"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "$(nproc)"

# The look benchmark draws real widgets: give it a display when there is none.
display=()
if [[ -z "${DISPLAY:-}" ]]; then
    display=(xvfb-run -a -s "-screen 0 1920x1080x24")
fi

for b in "$build"/bench/*/obx_bench_* "$build"/bench/*/*/obx_bench_*; do
    [[ -x "$b" ]] || continue
    echo "== $(basename "$b")"
    "${display[@]}" "$b" "$@"
done
