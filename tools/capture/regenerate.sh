#!/usr/bin/env bash
# Regenerates all embedded audio data from scratch: the demo guitar clip, the cab set (with its
# plots), the training audio, the eight amplifier captures, their report and test vectors, and
# the two model containers. Needs Debian's python3-torch, python3-numpy, python3-scipy and
# python3-matplotlib, and a built tools/modelpack (in build/ by default).
#
#   tools/capture/regenerate.sh
#
# Environment: CAPTURE_MINUTES (training time per capture, default 95), CAPTURE_JOBS (captures
# trained at once, one thread each, default 8), MODELPACK (path of the modelpack tool).
set -euo pipefail
cd "$(dirname "$0")/../.."
py=/usr/bin/python3            # Debian's interpreter: it sees Debian's torch, numpy and scipy
minutes=${CAPTURE_MINUTES:-95}
jobs=${CAPTURE_JOBS:-8}
work=tools/capture/work
mkdir -p "$work/models"

echo "== guitar clip and cab set"
$py tools/guitarsynth/make_clip.py resources/demo/guitar_clip.wav
$py tools/cabset/make_cabset.py resources/cabset/cabset.bvcb tools/cabset

echo "== training audio and reference amplifier"
$py tools/capture/make_data.py

echo "== training eight captures, $jobs at a time, $minutes min each (logs in $work/models)"
names="normal_025 normal_050 normal_075 normal_100 red_025 red_050 red_075 red_100"
rm -f "$work"/models/*.f32 "$work"/models/*.json "$work"/models/*.log
printf '%s\n' $names | xargs -P "$jobs" -I{} $py tools/capture/train.py {} "$minutes" 1

echo "== export, report and test vectors"
$py tools/capture/export.py

echo "== model containers"
tools/capture/package.sh

echo "== demo chain figures (appended to the report)"
{
    echo
    echo "## Demo chain"
    echo
    echo "The demo clip through the default capture (0.5) of each channel at the engine's -15.6 dB,"
    echo "then the default cabinet microphones (\`chain_check.py\`):"
    echo
    for capture in normal_050 red_050; do
        echo "$capture:"
        echo
        $py tools/capture/chain_check.py tools/capture/weights/$capture.f32 resources/cabset/cabset.bvcb \
            resources/demo/guitar_clip.wav | sed 's/^/    /'
        echo
    done
} >> tools/capture/REPORT.md
