"""Programme loudness in dB: K-weighted, gated mean square of a 48 kHz mono signal, as broadcast
loudness meters measure it (400 ms blocks with 75 % overlap, absolute gate at -70, relative gate
10 dB below the ungated level)."""
import numpy as np
from scipy import signal


def k_weighting(fs=48000):
    # High shelf (+4 dB around 1.7 kHz and up, the head's effect) then a 38 Hz high-pass.
    f0, g, q = 1681.974450955533, 3.999843853973347, 0.7071752369554196
    k = np.tan(np.pi * f0 / fs)
    vh, vb = 10 ** (g / 20), 10 ** (g / 20) ** 0.4996667741545416
    a0 = 1 + k / q + k * k
    b1 = [(vh + vb * k / q + k * k) / a0, 2 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0]
    a1 = [1, 2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0]
    f0, q = 38.13547087602444, 0.5003270373238773
    k = np.tan(np.pi * f0 / fs)
    a0 = 1 + k / q + k * k
    b2 = [1, -2, 1]
    a2 = [1, 2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0]
    return (b1, a1), (b2, a2)


def loudness_db(x, fs=48000):
    (b1, a1), (b2, a2) = k_weighting(fs)
    y = signal.lfilter(b2, a2, signal.lfilter(b1, a1, np.asarray(x, dtype=np.float64)))
    block, hop = int(0.4 * fs), int(0.1 * fs)
    if len(y) < block:
        return -0.691 + 10 * np.log10(np.mean(y * y) + 1e-20)
    ms = np.array([np.mean(y[i:i + block] ** 2) for i in range(0, len(y) - block + 1, hop)])
    lk = -0.691 + 10 * np.log10(ms + 1e-20)
    ms = ms[lk > -70.0]
    if len(ms) == 0:
        return -70.0
    rel = -0.691 + 10 * np.log10(np.mean(ms)) - 10.0
    ms = ms[-0.691 + 10 * np.log10(ms) > rel]
    return float(-0.691 + 10 * np.log10(np.mean(ms)))
