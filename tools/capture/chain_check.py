"""Offline check of the demo sound: the guitar clip through a capture at the product's engine
gain (-15.6 dB), its 5 Hz high-pass, then the cab set's two default microphones mixed and panned
as the cabinet stage does (left "Dynamic SM57" position 48 distance 15, right "Cond C414"
position 47 distance 21, pans 25/75, 80 Hz low cut, 12 kHz high cut, -3 dB trim). The tone stack
and presence at their neutral settings are left out. Prints level and spectrum figures.

usage: chain_check.py WEIGHTS.f32 CABSET.bvcb CLIP.wav
"""
import struct
import sys
import zlib

import numpy as np
import torch
from scipy import signal
from scipy.io import wavfile

from loudness import loudness_db
from wavenet import WaveNet


def read_cabset(path):
    b = open(path, "rb").read()
    pos = 0

    def rd(fmt):
        nonlocal pos
        v = struct.unpack_from(fmt, b, pos)
        pos += struct.calcsize(fmt)
        return v

    def text():
        nonlocal pos
        end = b.index(b"\0", pos)
        s = b[pos:end].decode()
        pos = end + 1
        return s

    assert b[:4] == b"BVCB"
    pos = 4
    rd("<h")
    text(), text(), text()
    rd("<d")
    (m,) = rd("<i")
    mics = {}
    for _ in range(m):
        key, nd = rd("<ii")
        rows = []
        for _ in range(nd):
            _, npos = rd("<ii")
            row = []
            for _ in range(npos):
                _, usize, ssize = rd("<iii")
                data = b[pos:pos + ssize]
                pos += ssize
                text()
                row.append(np.frombuffer(zlib.decompress(data) if usize > 0 else data, "<f4"))
            rows.append(row)
        mics[key] = rows
    rd("<i")
    assert b[pos:pos + 4] == b"BVCB"
    return mics


def mix(rows, d, p):
    L, P = len(rows), len(rows[0])
    t = 100.0 / (L - 1)
    v = min(max(d // int(t), 0), L - 2)
    D = min(max(round(((v + 1) * t - d) * 100 / t), 0), 100)
    Fw = min(max(round((d - v * t) * 100 / t), 0), 100)
    w = 100.0 / (P - 1)
    bi = min(max(p // int(w), 0), P - 2)
    H = min(max(round(((bi + 1) * w - p) * 100 / w), 0), 100)
    J = min(max(round((p - bi * w) * 100 / w), 0), 100)
    parts = [(rows[v][bi], D * H), (rows[v][bi + 1], D * J), (rows[v + 1][bi], Fw * H), (rows[v + 1][bi + 1], Fw * J)]
    n = max(len(r) for r, _ in parts)
    out = np.zeros(n)
    for r, wgt in parts:
        out[:len(r)] += r * wgt / 10000.0
    return out


def main():
    torch.set_num_threads(2)
    w = np.fromfile(sys.argv[1], dtype=np.float32)
    mics = read_cabset(sys.argv[2])
    sr, clip = wavfile.read(sys.argv[3])
    x = clip.astype(np.float32) / 32768.0
    model = WaveNet()
    model.load_flat_weights(w)
    amp = model.render(x) * 10 ** (-15.6 / 20)
    b, a = signal.butter(1, 5.0, "highpass", fs=sr)
    amp = signal.lfilter(b, a, amp)
    amp44 = signal.resample_poly(amp, 147, 160)
    fs = 44100
    m0 = signal.fftconvolve(amp44, mix(mics[7], 15, 48))[: len(amp44)]
    m1 = signal.fftconvolve(amp44, mix(mics[0], 21, 47))[: len(amp44)]
    g = 10 ** (((50 - 1) * 12 / 99 - 6) / 20)
    left = g * (1.5 * m0 + 0.5 * m1)
    right = g * (0.5 * m0 + 1.5 * m1)
    out = []
    for ch in (left, right):
        b, a = signal.butter(2, 80.0, "highpass", fs=fs)
        ch = signal.lfilter(b, a, ch)
        b, a = signal.butter(2, 12000.0, "lowpass", fs=fs)
        out.append(signal.lfilter(b, a, ch) * 10 ** (-0.15))
    out = np.array(out)
    mono48 = signal.resample_poly(out.mean(axis=0), 160, 147)
    f, pxx = signal.welch(out[0], fs, nperseg=8192)
    centroid = float(np.sum(f * pxx) / np.sum(pxx))
    band = lambda lo, hi: 10 * np.log10(np.sum(pxx[(f >= lo) & (f < hi)]) + 1e-20)
    ref = band(250, 2000)
    print(f"input clip: loudness {loudness_db(x):.1f} dB, peak {20*np.log10(np.abs(x).max()):.1f} dBFS")
    print(f"after capture and -15.6 dB: loudness {loudness_db(amp):.1f} dB, peak {20*np.log10(np.abs(amp).max()):.1f} dBFS")
    print(f"after cabinet (stereo): loudness {loudness_db(mono48):.1f} dB (mono sum), "
          f"peak L {20*np.log10(np.abs(out[0]).max()):.1f} R {20*np.log10(np.abs(out[1]).max()):.1f} dBFS")
    print(f"left spectrum: centroid {centroid:.0f} Hz; band levels relative to 250 Hz-2 kHz: "
          f"<80 Hz {band(20, 80) - ref:.1f}, 80-250 {band(80, 250) - ref:.1f}, 2-5 kHz {band(2000, 5000) - ref:.1f}, "
          f"5-10 kHz {band(5000, 10000) - ref:.1f}, >10 kHz {band(10000, 20000) - ref:.1f} dB")


if __name__ == "__main__":
    main()
