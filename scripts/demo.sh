#!/usr/bin/env bash
# Builds the plug-ins in Release, installs them into the user's plug-in folders and renders the
# built-in guitar clip through the installed VST3 with the headless host (tools/host), writing
# the result under build/demo/ and printing how fast it ran.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/deps.sh

export CCACHE_BASEDIR="$root"
build="$root/build/release"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOBX_BUILD_TESTS=OFF -DOBX_BUILD_BENCH=OFF
cmake --build "$build" -j "$(nproc)"

artefacts="$build/Brevane-Obsidianox_artefacts/Release"
vst3="$HOME/.vst3/Brevane-Obsidianox.vst3"
vst2="$HOME/.vst/Brevane-Obsidianox.so"
mkdir -p "$HOME/.vst3" "$HOME/.vst"
rm -rf "$vst3"
cp -r "$artefacts/VST3/Brevane-Obsidianox.vst3" "$vst3"
cp "$artefacts/VST/libBrevane-Obsidianox.so" "$vst2"
echo "Installed: $vst3 and $vst2"

host="$build/bin/obx_host"
demo="$root/build/demo"
mkdir -p "$demo"
clip="$root/resources/demo/guitar_clip.wav"
if [[ -f "$clip" ]]; then
    input="$clip"
    echo "Input: the built-in guitar clip, resources/demo/guitar_clip.wav"
else
    # Until the recorded clip is in the repository, a plucked-string riff from the host stands in.
    input="$demo/generated_riff.wav"
    "$host" signal --signal pluck --seconds 15 --rate 48000 --channels 1 --out "$input"
    echo "Input: a generated plucked-string riff (resources/demo/guitar_clip.wav is not there yet)"
fi

output="$demo/guitar_clip_through_vst3.wav"
echo "Rendering through $vst3 ..."
"$host" render "$vst3" --in "$input" --block 256 --channels 2 --out "$output"
echo "Done: $output"
