"""Synthesises the product's cab set: a closed-back 1x12 guitar cabinet in a small room, heard by
four microphone types at four distances and six positions across the speaker (96 responses at
44.1 kHz), and writes it as the "BVCB" stream with zlib-compressed float samples.

Model, per response:
  speaker     closed-back box resonance (second-order high-pass, Q > 0.7), a few cabinet modes,
              cone break-up peaks between 1 and 5 kHz and a steep roll-off whose corner falls as
              the microphone moves from the dust cap (position 0, bright) to the cone edge
              (position 100, dark); at a distance the microphone hears more of the whole cone, so
              position matters less.
  microphone  first-order pattern (pressure + gradient share) with its proximity effect at the
              distance, and the type's own voicing: dynamic presence peak, condenser extension,
              ribbon darkness (figure-of-eight, strongest proximity effect).
  geometry    direct sound minimum-phase, delayed by the travel time; image-source reflections
              from floor, ceiling and walls (weighted by the pattern at their arrival angle and
              darkened by absorption); a short diffuse tail whose share grows with distance.
Each response is then level-matched (equal pink-noise gain between 100 Hz and 5 kHz) and its
samples rounded to 15 mantissa bits, which zlib then packs well.

usage: make_cabset.py OUT.bvcb [PLOT_DIR]
"""
import os
import struct
import sys
import uuid
import zlib

import numpy as np

FS = 44100
NFFT = 1 << 15
C_SOUND = 343.0
# key, name, gradient share (0 omni .. 1 figure-of-eight), voicing function name
MICS = [
    (0, "Cond C414", 0.5),
    (5, "Dynamic M421", 0.5),
    (7, "Dynamic SM57", 0.5),
    (15, "Ribbon M160", 1.0),
]
DISTANCES = [0, 33, 66, 100]
POSITIONS = [0, 20, 40, 60, 80, 100]
LENGTHS = {0: 5505, 33: 7043, 66: 8582, 100: 10120}
GUID_TEXT = str(uuid.uuid5(uuid.NAMESPACE_URL, "obsidianox/cabset/closed-1x12/v1")).upper()

F = np.fft.rfftfreq(NFFT, 1.0 / FS)
F_SAFE = np.maximum(F, 1.0)


def db(x):
    return 20 * np.log10(np.maximum(np.abs(x), 1e-12))


def peak(f0, gain_db, q):
    """Magnitude of an analogue peaking section (complex response, for multiplying)."""
    s = 1j * F_SAFE / f0
    a = 10 ** (gain_db / 40)
    return (s * s + s * (a / q) + 1) / (s * s + s / (a * q) + 1)


def highpass2(f0, q):
    s = 1j * F_SAFE / f0
    return s * s / (s * s + s / q + 1)


def lowpass(f0, order, q=0.707):
    s = 1j * F_SAFE / f0
    h = np.ones_like(s)
    for _ in range(order // 2):
        h = h / (s * s + s / q + 1)
    if order % 2:
        h = h / (s + 1)
    return h


def highpass1(f0):
    s = 1j * F_SAFE / f0
    return s / (s + 1)


def speaker(position, distance_m):
    """Closed-back 12-inch speaker response seen at a point `position` (0 cap .. 1 edge)."""
    # At a distance the microphone integrates the whole cone: blend towards mid-cone.
    keep = np.exp(-distance_m / 0.6)
    p = position * keep + 0.3 * (1 - keep)
    h = highpass2(98.0, 1.15)                        # box resonance, sealed-back alignment
    h = h * peak(175.0, 2.0, 4.0) * peak(330.0, -2.0, 5.0) * peak(540.0, 1.5, 6.0)
    h = h * peak(720.0, -1.0, 2.0)
    breakup = 1.0 - 0.75 * p                         # the cap region rings most
    h = h * peak(1250.0, 2.0 * breakup, 3.0) * peak(2300.0, 5.0 * breakup, 4.0)
    h = h * peak(2750.0, -4.0 * breakup, 5.0) * peak(3400.0, 6.0 * breakup, 4.5)
    h = h * peak(4300.0, 4.0 * breakup, 5.0)
    corner = 5600.0 * (2300.0 / 5600.0) ** p         # cap bright .. edge dark
    h = h * lowpass(corner, 4, q=0.6) * peak(5800.0, -6.0 * breakup, 6.0)
    h = h * peak(900.0, 2.5 * p, 1.0)                # the edge sounds fuller in the mids
    return h


def mic_voicing(key):
    if key == 7:     # dynamic: lifted presence, designed bass roll-off, no top octave
        return highpass1(110.0) * peak(5500.0, 5.0, 1.6) * peak(9000.0, -3.0, 3.0) * lowpass(13000.0, 2)
    if key == 5:     # dynamic, large diaphragm: fuller bass, broad mild presence
        return highpass1(55.0) * peak(4200.0, 3.0, 0.9) * peak(1000.0, -1.0, 1.0) * lowpass(15500.0, 2)
    if key == 0:     # condenser: flat and extended, a little air
        return highpass1(35.0) * peak(11000.0, 2.5, 1.2) * lowpass(21000.0, 2)
    if key == 15:    # ribbon: smooth, dark top
        return highpass1(40.0) * peak(3000.0, -1.0, 0.8) * lowpass(9000.0, 2, q=0.6)
    raise ValueError(key)


def pattern(gradient, theta):
    return (1 - gradient) + gradient * np.cos(theta)


def proximity(gradient, r):
    """First-order microphone at r metres from a source of finite size (the cone)."""
    r_eff = np.sqrt(r * r + 0.14 ** 2)
    kr = 2 * np.pi * F_SAFE * r_eff / C_SOUND
    return (1 - gradient) + gradient * (1 + 1 / (1j * kr))


def minimum_phase(h):
    """Minimum-phase spectrum with the magnitude of h (real cepstrum folding)."""
    logmag = np.log(np.maximum(np.abs(h), 1e-9))
    cep = np.fft.irfft(logmag, NFFT)
    fold = np.zeros(NFFT)
    fold[0] = cep[0]
    fold[1:NFFT // 2] = 2 * cep[1:NFFT // 2]
    fold[NFFT // 2] = cep[NFFT // 2]
    return np.exp(np.fft.rfft(fold))


def delay(tau):
    return np.exp(-2j * np.pi * F * tau)


def distance_m(d):
    return 0.015 + 0.0075 * d + 0.00004 * d * d       # 1.5 cm at the grille .. 1.2 m


def response(key, gradient, d, pos, rng):
    r = distance_m(d)
    direct = minimum_phase(speaker(pos / 100.0, r) * mic_voicing(key) * proximity(gradient, r))
    base = 24.0 / FS                                   # a little pre-delay for the convolution
    h = direct * delay(base + r / C_SOUND) / max(r, 0.1)
    # Image sources: speaker centre 0.40 m above the floor, ceiling 2.6 m, the wall behind the
    # microphone 2.8 m from the cabinet, side walls 1.7 m either side. Microphone on the axis.
    h_spk, ceiling, back, side = 0.40, 2.6, 2.8, 1.7
    images = [
        (np.hypot(r, 2 * h_spk), 0.75, np.arctan2(2 * h_spk, r), 1),
        (np.hypot(r, 2 * (ceiling - h_spk)), 0.6, np.arctan2(2 * (ceiling - h_spk), r), 2),
        (np.hypot(r, 2 * side), 0.55, np.arctan2(2 * side, r), 2),
        (np.hypot(r, 2 * side), 0.55, np.arctan2(2 * side, r), 2),
        (2 * back - r, 0.5, np.pi, 3),                 # from behind the microphone
    ]
    off_axis_dark = minimum_phase(speaker(0.7, 1.0) * lowpass(2500.0, 2))
    for path, refl, theta, order in images:
        g = refl * pattern(gradient, theta) / path
        absorb = lowpass(6000.0 / order, 1)
        h = h + g * off_axis_dark * absorb * mic_voicing(key) * delay(base + path / C_SOUND)
    ir = np.fft.irfft(h, NFFT)
    n = LENGTHS[d]
    # Diffuse tail: decaying filtered noise from the first wall reflections on (RT60 0.3 s).
    t0 = int((base + 2.0 * 1.7 / C_SOUND) * FS)
    tail_t = np.arange(n - t0) / FS
    noise = np.fft.irfft(np.fft.rfft(rng.normal(0, 1, NFFT)) * off_axis_dark * mic_voicing(key), NFFT)[: n - t0]
    noise /= np.sqrt(np.mean(noise ** 2))
    tail = noise * np.exp(-6.91 * tail_t / 0.3) * np.minimum(1.0, tail_t / 0.004)
    direct_energy = np.sum(ir[: t0] ** 2)
    tail *= np.sqrt(direct_energy * 0.012 * (1 + 8 * r) / np.sum(tail ** 2)) * (1 - 0.5 * gradient * 0.0)
    ir = ir[:n].copy()
    ir[t0:] += tail
    fade = int(0.15 * n)
    ir[n - fade:] *= 0.5 * (1 + np.cos(np.linspace(0, np.pi, fade)))
    return ir


def band_gain(ir):
    """Pink-noise power gain between 100 Hz and 5 kHz (equal weight per octave)."""
    spec = np.abs(np.fft.rfft(ir, NFFT)) ** 2
    band = (F >= 100) & (F <= 5000)
    return np.sum(spec[band] / F_SAFE[band]) / np.sum(1.0 / F_SAFE[band])


def quantise(x, keep_bits=15):
    """Rounds float32 samples to keep_bits mantissa bits (relative error below -90 dB): the
    zeroed low bits let zlib pack the set about a fifth smaller."""
    drop = 23 - keep_bits
    u = np.asarray(x, dtype="<f4").view("<u4").astype(np.uint64)
    u = ((u + (1 << (drop - 1))) >> drop) << drop
    return u.astype("<u4").view("<f4")


def build():
    rng = np.random.default_rng(20240)
    cab = {}
    for key, name, gradient in MICS:
        for d in DISTANCES:
            for p in POSITIONS:
                ir = response(key, gradient, d, p, rng)
                ir /= np.sqrt(band_gain(ir))
                cab[(key, d, p)] = quantise(ir.astype(np.float32))
    return cab


def text(s):
    return s.encode("utf-8") + b"\0"


def write_stream(cab, path):
    out = bytearray()
    out += b"BVCB" + struct.pack("<h", 1)
    out += text(GUID_TEXT) + text("") + text("")
    out += struct.pack("<d", 0.0)
    out += struct.pack("<i", len(MICS))
    longest = 0
    for key, name, _ in MICS:
        out += struct.pack("<ii", key, len(DISTANCES))
        for d in DISTANCES:
            out += struct.pack("<ii", d, len(POSITIONS))
            for p in POSITIONS:
                raw = cab[(key, d, p)].astype("<f4").tobytes()
                packed = zlib.compress(raw, 9)
                longest = max(longest, len(raw) // 4)
                out += struct.pack("<iii", p, len(raw), len(packed)) + packed
                out += text(f"{name} distance {d} position {p}")
    out += struct.pack("<i", longest) + b"BVCB"
    with open(path, "wb") as f:
        f.write(out)
    return len(out), longest


def plot(cab, folder):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    f = np.fft.rfftfreq(NFFT, 1.0 / FS)
    sel = (f >= 30) & (f <= 20000)
    for key, name, _ in MICS:
        fig, axes = plt.subplots(2, 2, figsize=(11, 7.5), sharex=True, sharey=True)
        for ax, d in zip(axes.flat, DISTANCES):
            for p in POSITIONS:
                mag = np.abs(np.fft.rfft(cab[(key, d, p)], NFFT))
                # 1/6-octave smoothing in power
                sm = np.empty_like(mag)
                pw = mag ** 2
                cs = np.concatenate([[0], np.cumsum(pw)])
                idx = np.arange(len(mag))
                lo = np.clip((idx * 2 ** (-1 / 12)).astype(int), 0, len(mag) - 1)
                hi = np.clip((idx * 2 ** (1 / 12)).astype(int) + 1, 1, len(mag))
                sm = (cs[hi] - cs[lo]) / np.maximum(hi - lo, 1)
                ax.semilogx(f[sel], 10 * np.log10(sm[sel] + 1e-20), label=f"position {p}", lw=1.1)
            ax.set_title(f"distance {d}")
            ax.grid(True, which="both", alpha=0.3)
            ax.set_ylim(-45, 15)
        for ax in axes[1]:
            ax.set_xlabel("Hz")
        for ax in axes[:, 0]:
            ax.set_ylabel("dB")
        axes[0, 0].legend(fontsize=8, loc="lower left")
        fig.suptitle(f"Cab set, {name} (key {key}): 1/6-octave smoothed responses, level-matched")
        fig.tight_layout()
        fig.savefig(os.path.join(folder, f"cabset_mic{key:02d}.png"), dpi=80)
        plt.close(fig)


def main():
    out = sys.argv[1]
    cab = build()
    size, longest = write_stream(cab, out)
    lens = [len(v) for v in cab.values()]
    print(f"{out}: {size} bytes, {len(cab)} responses, {min(lens)}..{max(lens)} samples, longest {longest}")
    if len(sys.argv) > 2:
        plot(cab, sys.argv[2])


if __name__ == "__main__":
    main()
