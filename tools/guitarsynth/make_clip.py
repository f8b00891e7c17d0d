"""Renders the demo clip: a 15-second riff at 120 bpm from the guitar synthesiser, 48 kHz mono
16-bit WAV (TPDF-dithered), peak at -6 dBFS like a direct-injected guitar.

Bars 1-2: clean arpeggios (Am, F, C, G); bars 3-5: palm-muted power-chord chugs with open
accents; bars 6-7: a single-note lick; the last bar rings out on an open E chord.

usage: make_clip.py OUT.wav
"""
import os
import sys

import numpy as np
from scipy.io import wavfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from guitarsynth import SR, CHORDS, OPEN_STRINGS, Performance  # noqa: E402

SECONDS = 15.0
BEAT = 0.5  # 120 bpm


def riff(perf):
    rng = perf.rng
    t = 0.25
    # Clean arpeggios, two chords per bar, eighth notes, let ring.
    for chord in ["Am", "F", "C", "G"]:
        frets = CHORDS[chord]
        strings = [s for s in range(6) if frets[s] is not None]
        order = [strings[0], strings[2], strings[3], strings[-1], strings[-2], strings[3], strings[2], strings[1]]
        for k, s in enumerate(order[:4]):
            perf.add(t + k * BEAT / 2, perf.guitar.note(OPEN_STRINGS[s] + frets[s], 0.62 + 0.1 * (k == 0),
                                                       BEAT * 2.5, string=s))
        t += 2 * BEAT
    # Palm-muted chugs: eighths on E5, accents opened up on beats.
    pattern = ["m", "m", "m", "m", "A", "m", "m", "G",
               "m", "m", "m", "m", "A", "m", "F", "G",
               "m", "m", "m", "m", "m", "m", "m", "m"]
    for k, p in enumerate(pattern):
        if p == "m":
            perf.strum(t + k * BEAT / 2, "E5", 0.8 * rng.uniform(0.92, 1.0), BEAT / 2 * 0.9, spread=0.004, palm=True)
        else:
            perf.strum(t + k * BEAT / 2, p + "5", 0.95, BEAT * 0.95, spread=0.006)
    t += len(pattern) * BEAT / 2
    # A short lead line (E minor pentatonic), single notes.
    lick = [(64, 1), (67, 1), (69, 1), (71, 2), (69, 1), (67, 1), (64, 2), (62, 1), (64, 3), (59, 1), (62, 1), (64, 1)]
    for m, dur in lick:
        perf.single(t, m, 0.7, dur * BEAT / 2 * 1.2)
        t += dur * BEAT / 2
    perf.strum(t, "E", 1.0, SECONDS - t, spread=0.02)


def main():
    rng = np.random.default_rng(15)
    perf = Performance(SECONDS, rng)
    riff(perf)
    y = perf.render()
    fade = int(0.3 * SR)
    y[-fade:] *= np.linspace(1, 0, fade)
    y = y / np.max(np.abs(y)) * 10 ** (-6 / 20)
    dither = (rng.random(len(y)) - rng.random(len(y))) / 32768.0
    pcm = np.clip(np.round((y + dither) * 32767), -32768, 32767).astype(np.int16)
    wavfile.write(sys.argv[1], SR, pcm)
    print(f"{sys.argv[1]}: {len(pcm) / SR:.2f} s, peak {20 * np.log10(np.abs(y).max()):.1f} dBFS, "
          f"rms {20 * np.log10(np.sqrt(np.mean(y ** 2))):.1f} dBFS")


if __name__ == "__main__":
    main()
