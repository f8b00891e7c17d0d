"""Trains one capture: the WaveNet on the reference amplifier at one setting.

usage: train.py NAME MINUTES [THREADS]
Reads work/data/{train_in,heldout_in,NAME_train,NAME_heldout}.npy, writes the best model (by
held-out ESR) as work/models/NAME.f32 (flat float32 weights in the plug-in's order) and a log
work/models/NAME.log. ESR = error energy / target energy.
"""
import json
import os
import sys
import time

import numpy as np
import torch

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from wavenet import WaveNet  # noqa: E402

DATA = os.path.join(HERE, "work", "data")
OUT = os.path.join(HERE, "work", "models")


def esr(y, t):
    return float(np.sum((y - t) ** 2) / np.sum(t ** 2))


def main():
    name, minutes = sys.argv[1], float(sys.argv[2])
    threads = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    torch.set_num_threads(threads)
    torch.set_num_interop_threads(1)
    torch.manual_seed(1234)
    rng = np.random.default_rng(1234)
    os.makedirs(OUT, exist_ok=True)
    x_tr = np.load(os.path.join(DATA, "train_in.npy"))
    y_tr = np.load(os.path.join(DATA, f"{name}_train.npy"))
    x_ho = np.load(os.path.join(DATA, "heldout_in.npy"))
    y_ho = np.load(os.path.join(DATA, f"{name}_heldout.npy"))
    model = WaveNet()
    rf = model.receptive_field
    resume = os.path.join(OUT, f"{name}.f32")
    if len(sys.argv) > 4 and sys.argv[4] == "resume" and os.path.exists(resume):
        model.load_flat_weights(np.fromfile(resume, dtype=np.float32))
    params = list(model.parameters())
    opt = torch.optim.Adam(params, lr=4e-3)
    batch, seg = 8, 8192
    x_t = torch.from_numpy(x_tr)
    y_t = torch.from_numpy(y_tr)
    log = open(os.path.join(OUT, f"{name}.log"), "a")
    best = float("inf")
    start = time.time()
    budget = minutes * 60.0
    last_eval = start
    step = 0
    lr0, lr_end = 4e-3, 1.5e-4
    while True:
        elapsed = time.time() - start
        if elapsed > budget:
            break
        lr = lr0 * (lr_end / lr0) ** (elapsed / budget)
        for g in opt.param_groups:
            g["lr"] = lr
        offs = rng.integers(0, len(x_tr) - seg - rf, batch)
        xb = torch.stack([x_t[o:o + seg + rf - 1] for o in offs])
        tb = torch.stack([y_t[o + rf - 1:o + rf - 1 + seg] for o in offs])
        yb = model(xb)
        err = yb - tb
        loss = (err ** 2).sum() / (tb ** 2).sum().clamp_min(1e-6)
        # emphasise the upper spectrum a little: first-difference ESR
        de = err[:, 1:] - 0.85 * err[:, :-1]
        dt = tb[:, 1:] - 0.85 * tb[:, :-1]
        loss = loss + 0.5 * (de ** 2).sum() / (dt ** 2).sum().clamp_min(1e-6)
        opt.zero_grad()
        loss.backward()
        torch.nn.utils.clip_grad_norm_(params, 1.0)
        opt.step()
        step += 1
        now = time.time()
        if now - last_eval > 180 or now - start > budget:
            last_eval = now
            e = esr(model.render(x_ho), y_ho)
            if e < best:
                best = e
                model.flat_weights().tofile(resume)
            print(f"{(now - start) / 60:6.1f} min step {step} lr {lr:.2e} loss {loss.item():.5f} "
                  f"heldout ESR {e:.5f} best {best:.5f}", file=log, flush=True)
    e = esr(model.render(x_ho), y_ho)
    if e < best:
        best = e
        model.flat_weights().tofile(resume)
    with open(os.path.join(OUT, f"{name}.json"), "w") as f:
        json.dump(dict(name=name, heldout_esr=best, steps=step, minutes=(time.time() - start) / 60), f)
    print(f"done: best heldout ESR {best:.5f} after {step} steps", file=log, flush=True)


if __name__ == "__main__":
    main()
