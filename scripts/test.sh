#!/usr/bin/env bash
# Builds everything (optimised, with debug info and assertions) and runs every test through CTest.
# GUI tests run under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/deps.sh

export CCACHE_BASEDIR="$root"
jobs=${OBX_JOBS:-$(nproc)}
build="$root/build/test"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g"
cmake --build "$build" -j "$jobs"

# Concurrency tests again under ThreadSanitizer (only those executables are built there).
tsan="$root/build/tsan"
cmake -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOBX_SANITIZER=thread \
    -DOBX_BUILD_BENCH=OFF -DOBX_BUILD_TOOLS=OFF \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g"
cmake --build "$tsan" -j "$jobs" --target obx_tsan_tests

# Memory-safety stress tests again under AddressSanitizer (only those executables are built there).
asan="$root/build/asan"
cmake -S . -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOBX_SANITIZER=address \
    -DOBX_BUILD_BENCH=OFF -DOBX_BUILD_TOOLS=OFF \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g"
cmake --build "$asan" -j "$jobs" --target obx_asan_tests

# The Release plug-ins as scripts/demo.sh builds them (optimised across files at link time, which
# changes what the validator's stacks show), validated once each, with automation and presets.
release="$root/build/release"
cmake -S . -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOBX_BUILD_TESTS=OFF -DOBX_BUILD_BENCH=OFF
cmake --build "$release" -j "$jobs" --target Brevane-Obsidianox_VST3 Brevane-Obsidianox_VST obx_host
artefacts="$release/Brevane-Obsidianox_artefacts/Release"
home="$release/test-home"
mkdir -p "$home"
for plugin in "$artefacts/VST3/Brevane-Obsidianox.vst3" "$artefacts/VST/libBrevane-Obsidianox.so"; do
    HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
        XDG_DOCUMENTS_DIR="$home/Documents" xvfb-run -a "$release/bin/obx_host" validate "$plugin" \
        --automate 32 --presets "$root/resources/presets" --suppressions "$root/tests/tools/realtime.supp"
done

cd "$build"
xvfb-run -a -s "-screen 0 1920x1600x24" ctest --output-on-failure -j "$jobs" -LE long "$@"
cd "$tsan"
xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure -j "$jobs" -L tsan "$@"
cd "$asan"
xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure -j "$jobs" -L asan "$@"
