#!/usr/bin/env bash
# Builds the plug-ins in Release, installs them into the user's plug-in folders and renders the
# built-in guitar clip through the VST3 with the headless host.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/deps.sh

export CCACHE_BASEDIR="$root"
build="$root/build/release"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOBX_BUILD_TESTS=OFF -DOBX_BUILD_BENCH=OFF
cmake --build "$build" -j "$(nproc)"

artefacts="$build/Brevane-Obsidianox_artefacts/Release"
mkdir -p "$HOME/.vst3" "$HOME/.vst"
rm -rf "$HOME/.vst3/Brevane-Obsidianox.vst3"
cp -r "$artefacts/VST3/Brevane-Obsidianox.vst3" "$HOME/.vst3/"
cp "$artefacts/VST/libBrevane-Obsidianox.so" "$HOME/.vst/Brevane-Obsidianox.so"
echo "Installed: $HOME/.vst3/Brevane-Obsidianox.vst3 and $HOME/.vst/Brevane-Obsidianox.so"
