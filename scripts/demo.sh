#!/usr/bin/env bash
# Builds the plug-ins in Release, installs them into the user's plug-in folders and renders the
# built-in guitar clip through the installed VST3 with the headless host (tools/host), once per
# factory preset (DEMO_PRESETS lists their file names), writing one WAV each under build/demo/
# and printing their levels and how fast each ran.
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

# One render per factory preset: the preset's file (the embedded resource) gives every
# parameter's normalised value, in the plug-in's parameter order, which the host sets by index
# (a VST3 host sees numeric parameter ids) before it prepares the plug-in.
# An ambient clean, a crunch, a lead and a high-gain rhythm.
presets=${DEMO_PRESETS:-"Echo_of_the_Future Obsidian_Hearth Fireball Dragon_Scale"}
for id in $presets; do
    preset="$root/resources/presets/$id.ox_preset"
    if [[ ! -f "$preset" ]]; then
        echo "No factory preset $id; skipped"
        continue
    fi
    name=$(grep -o 'preset_name="[^"]*"' "$preset" | sed -e 's/^preset_name="//' -e 's/"$//' -e "s/&apos;/'/g")
    settings=()
    index=0
    while IFS= read -r attribute; do
        key=${attribute%%=*}
        value=${attribute#*=}
        case "$key" in
            version | encoding | uid | preset_name | is_user) continue ;;
        esac
        settings+=(--set "#$index=${value//\"/}")
        index=$((index + 1))
    done < <(grep -o '[a-z0-9_]*="[^"]*"' "$preset")

    output="$demo/$(echo "${name:-preset_$id}" | tr -c 'A-Za-z0-9\n' '_' | tr -s '_').wav"
    echo
    echo "== ${name:-$id} ($(( ${#settings[@]} / 2 )) values from resources/presets/$id.ox_preset)"
    "$host" render "$vst3" --in "$input" --block 256 --channels 2 --bits 32 --out "$output" "${settings[@]}" |
        grep -E "input  peak|output peak|real time"
    echo "   -> $output"
done
