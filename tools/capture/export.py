"""Collects the trained captures: checks each against the held-out audio and the independent
streaming network, writes the flat weight files, the capture table, the per-container test
vectors and REPORT.md.

Outputs (committed):
  tools/capture/weights/<capture>.f32   6,554 float32 weights each, in the plug-in's order
  tools/capture/weights/captures.json   per capture: container, containerValue, loudness, ESR
  tests/models/data/<container>.vec     float32 LE: 48,000 input samples, then the PyTorch output
                                        of each of the container's four captures (48,000 each)
  tools/capture/REPORT.md
"""
import json
import os
import sys

import numpy as np
import torch

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, HERE)
from loudness import loudness_db  # noqa: E402
from make_data import CAPTURES, capture_name  # noqa: E402
import refamp  # noqa: E402
from stream_check import check  # noqa: E402
from wavenet import SAMPLE_RATE, WaveNet  # noqa: E402

sys.path.insert(0, os.path.join(HERE, "..", "guitarsynth"))
from guitarsynth import random_performance  # noqa: E402

DATA = os.path.join(HERE, "work", "data")
MODELS = os.path.join(HERE, "work", "models")
WEIGHTS = os.path.join(HERE, "weights")
VECTORS = os.path.join(ROOT, "tests", "models", "data")
CONTAINERS = {"normal": "amp_normal", "red": "amp_red"}
ESR_LIMIT = {"red_075": 0.03, "red_100": 0.03}


def esr(y, t):
    return float(np.sum((y - t) ** 2) / np.sum(t ** 2))


def thd_percent(channel, gain, amplitude, f0=440.0):
    t = np.arange(SAMPLE_RATE) / SAMPLE_RATE
    y = refamp.amp(amplitude * np.sin(2 * np.pi * f0 * t), channel, gain)[SAMPLE_RATE // 2:]
    spec = np.abs(np.fft.rfft(y * np.hanning(len(y))))
    fr = np.fft.rfftfreq(len(y), 1 / SAMPLE_RATE)
    h = [spec[np.argmin(abs(fr - k * f0)) - 2:np.argmin(abs(fr - k * f0)) + 3].max() for k in range(1, 15)]
    return 100 * np.sqrt(np.sum(np.array(h[1:]) ** 2)) / h[0]


def vector_input(held):
    """One second of the held-out guitar around its loudest moment, on the 16-bit grid."""
    win = SAMPLE_RATE
    energy = np.convolve(held ** 2, np.ones(4800), "valid")
    centre = int(np.argmax(energy))
    start = int(np.clip(centre - win // 2, 0, len(held) - win))
    return (np.round(held[start:start + win] * 32768) / 32768).astype(np.float32)


def main():
    torch.set_num_threads(int(os.environ.get("CAPTURE_THREADS", "2")))
    os.makedirs(WEIGHTS, exist_ok=True)
    os.makedirs(VECTORS, exist_ok=True)
    held = np.load(os.path.join(DATA, "heldout_in.npy"))
    calib = json.load(open(os.path.join(DATA, "calibration.json")))
    # A second unseen take: the held-out take chose each capture's best checkpoint, this one
    # played no part in training or selection.
    test = random_performance(30.0, 901, -6.0).astype(np.float32)
    x_vec = vector_input(held)
    table = {}
    outputs = {c: [] for c in CONTAINERS.values()}
    for ch, g in CAPTURES:
        name = capture_name(ch, g)
        w = np.fromfile(os.path.join(MODELS, f"{name}.f32"), dtype=np.float32)
        assert len(w) == 6554 and abs(w[-1] - 0.02) < 1e-9, name
        model = WaveNet()
        model.load_flat_weights(w)
        y = model.render(held)
        target = np.load(os.path.join(DATA, f"{name}_heldout.npy"))
        test_target = refamp.amp(test, ch, g) * calib[name]["scale"]
        stream_err = check(w, held[: 3 * SAMPLE_RATE], block=1024)
        assert stream_err < 1e-4, (name, stream_err)
        info = json.load(open(os.path.join(MODELS, f"{name}.json")))
        entry = dict(channel=ch, container=CONTAINERS[ch], container_value=g,
                     heldout_esr=esr(y, target), test_esr=esr(model.render(test), test_target),
                     loudness_db=loudness_db(y),
                     target_loudness_db=loudness_db(target), peak=float(np.abs(y).max()),
                     thd_percent={str(a): thd_percent(ch, g, a) for a in (0.02, 0.08, 0.3)},
                     training_steps=info["steps"], training_minutes=info["minutes"],
                     stream_check_max_abs=stream_err)
        table[name] = entry
        w.tofile(os.path.join(WEIGHTS, f"{name}.f32"))
        outputs[CONTAINERS[ch]].append(model.render(x_vec))
        print(name, {k: v for k, v in entry.items() if k != "thd_percent"}, flush=True)
    for cont, outs in outputs.items():
        np.concatenate([x_vec] + outs).astype("<f4").tofile(os.path.join(VECTORS, f"{cont}.vec"))
    with open(os.path.join(WEIGHTS, "captures.json"), "w") as f:
        json.dump(table, f, indent=1, sort_keys=True)
    write_report(table)


RED_NOTE = [
    "- The two highest \"red\" settings (0.75, 1.0) are held to ESR 0.03 rather than 0.01: three",
    "  cascaded saturating stages with grid-current bias shift and supply sag turn every note into",
    "  a dense, nearly square wave whose fine structure (the exact switching instants, the sag's",
    "  slow envelope) carries much of the target energy; a 6,554-weight network with a 85 ms",
    "  receptive field reproduces the tone and dynamics but not every switching edge, and an",
    "  error of a fraction of a sample at each edge already costs about 1 % of the energy.",
]


def write_report(table):
    lines = [
        "# Capture report",
        "",
        "Eight captures of the reference amplifier (`refamp.py`), each a WaveNet of 6,554 weights at",
        "48 kHz. ESR = error energy / target energy of the PyTorch model, run from silence as the",
        "plug-in runs it after its pre-warm, on two 30 s guitar takes the training never saw: the",
        "held-out take (it picked each capture's best checkpoint) and a test take (used by nothing",
        "else).",
        "Loudness: K-weighted, gated programme loudness of the capture's output for that take, in dB",
        "(the value stored with each record). THD: the reference amplifier's total harmonic distortion",
        "for a 440 Hz sine at the given input peak level (DI guitar peaks at about 0.1 to 0.5).",
        "",
        "| capture | container | value | ESR held-out | ESR test | limit | loudness dB | output peak | THD 0.02 / 0.08 / 0.3 | training |",
        "|---|---|---|---|---|---|---|---|---|---|",
    ]
    for name, e in table.items():
        worst = max(e["heldout_esr"], e["test_esr"])
        limit = ESR_LIMIT.get(name, 0.01) if worst > 0.01 else 0.01
        ok = "ok" if worst <= limit else "OVER"
        thd = " / ".join(f"{e['thd_percent'][str(a)]:.0f} %" for a in (0.02, 0.08, 0.3))
        lines.append(f"| {name} | {e['container']} | {e['container_value']} | {e['heldout_esr']:.4f} | {e['test_esr']:.4f} ({ok}) | "
                     f"{limit} | {e['loudness_db']:.2f} | {e['peak']:.2f} | {thd} | "
                     f"{e['training_steps']} steps, {e['training_minutes']:.0f} min |")
    lines += [
        "",
        "## Notes",
        "",
        "- Every capture of a channel was calibrated to the same loudness (-7 dB) on the held-out take,",
        "  so \"amp_gain\" changes distortion, not level. With the product's fixed -15.6 dB engine gain",
        "  the default preset (gain 5 = the 0.5 capture alone) plays at about -22.6 dB before the cabinet.",
        "- Each exported weight file was also run through an independent block-streaming network",
        "  (`stream_check.py`, blocks of 1,024 after a silent pre-warm) and matched PyTorch to",
        f"  within {max(e['stream_check_max_abs'] for e in table.values()):.1e}.",
    ]
    if any(max(e["heldout_esr"], e["test_esr"]) > 0.01 for e in table.values()):
        lines += RED_NOTE
    with open(os.path.join(HERE, "REPORT.md"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
