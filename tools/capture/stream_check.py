"""Independent block-streaming WaveNet in numpy, written the way the plug-in runs it (per-layer
history buffers with a write position, blocks of frames, dilated taps reading back into the
history, fast tanh in its mixed precision), used to check an exported weight file against the
PyTorch model before the C++ network sees it.

usage: stream_check.py WEIGHTS.f32 [BLOCK]
"""
import sys

import numpy as np

from wavenet import CAPTURE_LAYOUT, WaveNet, fast_tanh_reference, receptive_field


class StreamingWaveNet:
    def __init__(self, weights, layout=CAPTURE_LAYOUT, room=65536):
        w = np.asarray(weights, dtype=np.float32)
        pos = 0

        def take(n, shape):
            nonlocal pos
            v = w[pos:pos + n].reshape(shape)
            pos += n
            return v

        self.arrays = []
        for a in layout:
            C, I, Q, Hs, K = a["channels"], a["input_size"], a["condition_size"], a["head_size"], a["kernel_size"]
            arr = dict(desc=a, rechannel=take(C * I, (C, I)), layers=[])
            for d in a["dilations"]:
                conv = take(C * C * K, (C, C, K))          # [out][in][tap]
                arr["layers"].append(dict(d=d, conv=conv, conv_b=take(C, (C,)), mix=take(C * Q, (C, Q)),
                                          oxo=take(C * C, (C, C)), oxo_b=take(C, (C,))))
            arr["head"] = take(Hs * C, (Hs, C))
            arr["head_b"] = take(Hs, (Hs,)) if a["head_bias"] else None
            rf = receptive_field(a)
            arr["start"] = rf - 1
            arr["bufs"] = [np.zeros((C, rf + room), np.float32) for _ in a["dilations"]]
            arr["rf"] = rf
            self.arrays.append(arr)
        self.head_scale = np.float32(w[pos])

    def _rewind(self, arr):
        s = arr["rf"] - 1
        for layer, buf in zip(arr["layers"], arr["bufs"]):
            span = 2 * layer["d"]
            buf[:, s - span:s] = buf[:, arr["start"] - span:arr["start"]]
        arr["start"] = s

    def process(self, x):
        n = len(x)
        cond = np.asarray(x, np.float32)[None, :]
        head = np.zeros((self.arrays[0]["desc"]["channels"], n), np.float32)
        inp = cond
        for arr in self.arrays:
            if arr["start"] + n > arr["bufs"][0].shape[1]:
                self._rewind(arr)
            i = arr["start"]
            arr["bufs"][0][:, i:i + n] = arr["rechannel"] @ inp
            for j, layer in enumerate(arr["layers"]):
                X = arr["bufs"][j]
                d = layer["d"]
                z = layer["conv"][:, :, 0] @ X[:, i - 2 * d:i - 2 * d + n]
                z += layer["conv"][:, :, 1] @ X[:, i - d:i - d + n]
                z += layer["conv"][:, :, 2] @ X[:, i:i + n]
                z += layer["conv_b"][:, None]
                z += layer["mix"] @ cond
                z = fast_tanh_reference(z)
                head += z
                y = X[:, i:i + n] + layer["oxo"] @ z + layer["oxo_b"][:, None]
                if j + 1 < len(arr["layers"]):
                    arr["bufs"][j + 1][:, i:i + n] = y
                else:
                    out = y
            head = arr["head"] @ head
            if arr["head_b"] is not None:
                head += arr["head_b"][:, None]
            inp = out
            arr["start"] += n
        return head[0] * self.head_scale


def check(weights, x, block=1024):
    """Max abs difference between the streaming run (after a silent pre-warm) and PyTorch."""
    net = StreamingWaveNet(weights)
    rf = 1 + sum(receptive_field(a) - 1 for a in CAPTURE_LAYOUT)
    warm = np.zeros(block, np.float32)
    for _ in range(-(-rf // block)):
        net.process(warm)
    y = np.concatenate([net.process(x[s:s + block]) for s in range(0, len(x), block)])
    model = WaveNet()
    model.load_flat_weights(weights)
    return float(np.max(np.abs(y - model.render(x))))


if __name__ == "__main__":
    w = np.fromfile(sys.argv[1], dtype=np.float32)
    block = int(sys.argv[2]) if len(sys.argv) > 2 else 1024
    rng = np.random.default_rng(3)
    x = (rng.normal(0, 0.2, 100000)).astype(np.float32)
    print("max |streaming - torch| =", check(w, x, block))
