#!/usr/bin/env bash
# Packs the eight exported captures into the two model containers with tools/modelpack: one
# "BVMB" record per capture (the layout in capture_layout.json, its weights, its loudness from
# weights/captures.json), four records per container at containerValue 0.25, 0.5, 0.75 and 1.0.
#
#   tools/capture/package.sh            (MODELPACK=path/to/modelpack to use another build)
set -euo pipefail
cd "$(dirname "$0")/../.."
modelpack=${MODELPACK:-build/tools/modelpack/modelpack}
if [ ! -x "$modelpack" ]; then
    echo "modelpack not found at $modelpack: build the project first (cmake --build build --target modelpack)" >&2
    exit 1
fi
here=tools/capture
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p resources/models

loudness() {  # loudness in dB of one capture, from the export table
    /usr/bin/python3 -c "import json,sys; print(json.load(open('$here/weights/captures.json'))[sys.argv[1]]['loudness_db'])" "$1"
}

for channel in normal red; do
    inputs=()
    for pair in 025:0.25 050:0.5 075:0.75 100:1.0; do
        setting=${pair%%:*}
        name=${channel}_${setting}
        "$modelpack" record --description "$here/capture_layout.json" --weights "$here/weights/$name.f32" \
            --loudness "$(loudness "$name")" --output "$tmp/$name.bvmb"
        inputs+=("$tmp/$name.bvmb:${pair#*:}")
    done
    "$modelpack" container --output "resources/models/amp_$channel.bvfw" "${inputs[@]}"
    "$modelpack" dump "resources/models/amp_$channel.bvfw" > /dev/null
    echo "resources/models/amp_$channel.bvfw: $(stat -c %s "resources/models/amp_$channel.bvfw") bytes"
done
