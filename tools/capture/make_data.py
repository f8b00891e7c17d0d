"""Generates the training and held-out audio and the reference amplifier's targets.

Input: guitar from the plucked-string synthesiser at several playing levels, logarithmic sine
sweeps and noise bursts (training only). Targets: the reference amplifier at its eight settings,
each scaled so that every capture has the same programme loudness on the held-out guitar.
Writes tools/capture/work/data/*.npy and calibration.json.
"""
import json
import os
import sys
from concurrent.futures import ProcessPoolExecutor

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "guitarsynth"))
from guitarsynth import SR, random_performance  # noqa: E402
import refamp  # noqa: E402
from loudness import loudness_db  # noqa: E402

WORK = os.path.join(HERE, "work", "data")
CAPTURES = [(ch, g) for ch in ("normal", "red") for g in (0.25, 0.5, 0.75, 1.0)]
TARGET_LOUDNESS_DB = -7.0          # every capture on the held-out guitar
GUITAR_TAKES = [(-4.0, 101), (-6.0, 102), (-8.0, 103), (-10.0, 104), (-13.0, 105), (-17.0, 106), (-6.0, 107)]
TAKE_SECONDS = 20.0
HELD_OUT = (-6.0, 900)


def capture_name(ch, g):
    return f"{ch}_{int(round(g * 100)):03d}"


def sweeps(rng):
    out = []
    for amp in (0.01, 0.05, 0.2, 0.5):
        t = np.arange(int(4.5 * SR)) / SR
        f1, f2, T = 40.0, 16000.0, t[-1]
        k = np.log(f2 / f1)
        x = np.sin(2 * np.pi * f1 * T / k * (np.exp(t / T * k) - 1))
        fade = np.minimum(1, np.minimum(t, T - t) / 0.02)
        out += [amp * x * fade, np.zeros(SR // 2)]
    return np.concatenate(out)


def noise_bursts(rng, seconds=20.0):
    out = []
    total = 0
    while total < seconds * SR:
        n = int(rng.uniform(0.15, 0.8) * SR)
        white = rng.normal(0, 1, n)
        pink = np.cumsum(white) * 0.02 + white * 0.3          # tilted towards the bass, as guitar
        pink -= np.convolve(pink, np.ones(101) / 101, "same")
        pink /= np.sqrt(np.mean(pink ** 2))
        level = 10 ** (rng.uniform(-42, -12) / 20)
        env = np.minimum(1, np.minimum(np.arange(n), n - np.arange(n)) / 200.0)
        gap = np.zeros(int(rng.uniform(0.05, 0.3) * SR))
        out += [pink * level * env, gap]
        total += n + len(gap)
    return np.concatenate(out)[: int(seconds * SR)]


def take(args):
    level, seed = args
    return random_performance(TAKE_SECONDS if seed != HELD_OUT[1] else 30.0, seed, level)


def run_amp(args):
    ch, g, x = args
    return refamp.amp(x, ch, g)


def main():
    os.makedirs(WORK, exist_ok=True)
    rng = np.random.default_rng(7)
    with ProcessPoolExecutor(max_workers=4) as ex:
        takes = list(ex.map(take, GUITAR_TAKES + [HELD_OUT]))
    held = takes[-1].astype(np.float32)
    train = np.concatenate(takes[:-1] + [sweeps(rng), noise_bursts(rng)]).astype(np.float32)
    np.save(os.path.join(WORK, "train_in.npy"), train)
    np.save(os.path.join(WORK, "heldout_in.npy"), held)
    calib = {}
    with ProcessPoolExecutor(max_workers=4) as ex:
        held_out = list(ex.map(run_amp, [(c, g, held) for c, g in CAPTURES]))
        train_out = list(ex.map(run_amp, [(c, g, train) for c, g in CAPTURES]))
    for (ch, g), ho, tr in zip(CAPTURES, held_out, train_out):
        scale = 10 ** ((TARGET_LOUDNESS_DB - loudness_db(ho)) / 20)
        name = capture_name(ch, g)
        np.save(os.path.join(WORK, f"{name}_heldout.npy"), (ho * scale).astype(np.float32))
        np.save(os.path.join(WORK, f"{name}_train.npy"), (tr * scale).astype(np.float32))
        calib[name] = dict(channel=ch, gain=g, scale=scale, peak=float(np.abs(ho * scale).max()))
        print(name, calib[name], flush=True)
    with open(os.path.join(WORK, "calibration.json"), "w") as f:
        json.dump(calib, f, indent=1)
    print("train", len(train) / SR, "s; held out", len(held) / SR, "s")


if __name__ == "__main__":
    main()
