#!/usr/bin/env bash
# Builds a libFuzzer target with clang, AddressSanitizer and UndefinedBehaviorSanitizer in its own
# build folder and runs it on its committed seed corpus.
#   scripts/fuzz.sh <target> [seconds]      e.g. scripts/fuzz.sh model_reader 600
# Targets live in tests/fuzz/<target>/ (a CMakeLists.txt defining fuzz_<target>, and corpus/).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

target=${1:?usage: scripts/fuzz.sh <target> [seconds]}
seconds=${2:-60}

scripts/deps.sh

build="$root/build/fuzz"
cmake -S tests/fuzz -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
cmake --build "$build" -j "${FUZZ_JOBS:-$(nproc)}" --target "fuzz_$target"

corpus="$root/tests/fuzz/$target/corpus"
work="$build/corpus-$target"
mkdir -p "$work"
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export ASAN_OPTIONS=detect_leaks=1
"$build/$target/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 "$work" "$corpus"
