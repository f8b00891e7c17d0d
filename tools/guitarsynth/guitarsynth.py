"""Plucked-string electric guitar synthesiser (modal string model), 48 kHz mono.

Each note is a sum of the string's transverse modes: slightly inharmonic partials whose initial
amplitudes come from a triangular pluck at the pick position, weighted by where the magnetic
pickup sits on the string (it senses the string's velocity) and by how hard the pick strikes
(a harder, sharper pluck carries more high partials). Every mode decays with a rate that grows
with frequency (air and internal friction); a palm mute adds heavy, frequency-dependent damping.
A short pick-noise transient starts each note. The pickup's coil and the cable form a resonant
low-pass that shapes the sum, as on a real instrument's output.
"""
import numpy as np
from scipy import signal

SR = 48000
OPEN_STRINGS = [40, 45, 50, 55, 59, 64]  # MIDI notes of the six open strings, low to high


def midi_hz(m):
    return 440.0 * 2.0 ** ((m - 69) / 12.0)


class Guitar:
    def __init__(self, rng, pickup=0.11, pickup_hz=4200.0, pickup_q=2.2):
        self.rng = rng
        self.pickup = pickup          # pickup position as a fraction of the scale length from the bridge
        self.pickup_hz = pickup_hz
        self.pickup_q = pickup_q

    def note(self, midi, velocity, duration, string=0, pick=None, palm=False, release=0.06):
        """One plucked note. velocity 0..1 (very soft .. hard); duration in seconds until damped."""
        rng = self.rng
        f0 = midi_hz(midi)
        pick = pick if pick is not None else rng.uniform(0.08, 0.22)
        inharm = 1.2e-4 * (1.0 + 0.5 * (5 - string) / 5.0)   # wound strings are stiffer per length
        ring = duration + release * 4 + (0.25 if palm else 0.0)
        n_samples = int(ring * SR)
        t = np.arange(n_samples) / SR
        n_max = int(min(14000.0 / f0, 80))
        n = np.arange(1, n_max + 1)
        fn = n * f0 * np.sqrt(1.0 + inharm * n * n)
        keep = fn < 16000.0
        n, fn = n[keep], fn[keep]
        # Pluck: triangular displacement at the pick point; a harder pick rounds off less.
        sharp = 4000.0 + 14000.0 * velocity ** 1.5
        amp = np.sin(np.pi * n * pick) / (n * n) * np.exp(-fn / sharp)
        amp *= fn / f0                                 # pickup senses velocity
        amp *= np.sin(np.pi * n * self.pickup)         # pickup position comb
        # Damping: base decay plus a frequency-squared term (per-second rates).
        base = 0.35 + 0.9 * (midi - 40) / 40.0
        rate = base + 1.6e-7 * fn ** 2 + 0.0035 * fn ** 0.5
        if palm:
            rate = rate * 9.0 + 3.0e-6 * fn ** 2 + 6.0
            amp *= np.exp(-fn / 1500.0)
        phases = rng.uniform(0, 2 * np.pi, len(n)) * 0.0   # plucked from rest: sine phase
        detune = 1.0 + rng.normal(0, 0.0004, len(n))       # second polarisation beats slowly
        y = np.zeros(n_samples)
        for a, f, r, d in zip(amp, fn, rate, detune):
            env = np.exp(-r * t)
            y += a * env * (0.7 * np.sin(2 * np.pi * f * t + phases[0]) + 0.3 * np.sin(2 * np.pi * f * d * t))
        # Damping by hand (release) after `duration`.
        rel = np.ones(n_samples)
        k = int(duration * SR)
        if k < n_samples:
            rel[k:] = np.exp(-(t[k:] - t[k]) / release)
        y *= rel
        # Attack: the pick leaves the string over ~1 ms, plus a short bright noise click.
        att = int(0.0012 * SR)
        y[:att] *= np.linspace(0, 1, att) ** 2
        click_len = int(0.004 * SR)
        click = rng.normal(0, 1, click_len) * np.exp(-np.arange(click_len) / (0.0008 * SR))
        click = signal.lfilter([1, -1], [1, -0.6], click)
        y[:click_len] += click * 0.02 * velocity
        scale = 10.0 ** (-36.0 * (1.0 - velocity) / 20.0)  # velocity 0 -> -36 dB, 1 -> 0 dB
        return y * scale / max(1e-9, np.abs(amp).sum()) * 3.0

    def pickup_filter(self, x):
        w0 = 2 * np.pi * self.pickup_hz / SR
        alpha = np.sin(w0) / (2 * self.pickup_q)
        b = np.array([(1 - np.cos(w0)) / 2, 1 - np.cos(w0), (1 - np.cos(w0)) / 2])
        a = np.array([1 + alpha, -2 * np.cos(w0), 1 - alpha])
        y = signal.lfilter(b / a[0], a / a[0], x)
        return signal.lfilter([1, -1], [1, -0.9995], y)  # no DC through the output jack


# Chord shapes: fret per string (None = not played), low E first.
CHORDS = {
    "E": [0, 2, 2, 1, 0, 0], "A": [None, 0, 2, 2, 2, 0], "D": [None, None, 0, 2, 3, 2],
    "G": [3, 2, 0, 0, 0, 3], "C": [None, 3, 2, 0, 1, 0], "Am": [None, 0, 2, 2, 1, 0],
    "Em": [0, 2, 2, 0, 0, 0], "F": [1, 3, 3, 2, 1, 1], "Bm": [None, 2, 4, 4, 3, 2],
    "E5": [0, 2, 2, None, None, None], "A5": [None, 0, 2, 2, None, None],
    "G5": [3, 5, 5, None, None, None], "D5": [None, 5, 7, 7, None, None],
    "C5": [None, 3, 5, 5, None, None], "F5": [1, 3, 3, None, None, None],
}


class Performance:
    """Places notes on a timeline and renders the sum."""

    def __init__(self, seconds, rng, guitar=None):
        self.rng = rng
        self.guitar = guitar or Guitar(rng)
        self.buf = np.zeros(int(seconds * SR) + SR * 6)
        self.length = int(seconds * SR)

    def add(self, start, y):
        i = int(start * SR)
        if i >= len(self.buf):
            return
        y = y[: len(self.buf) - i]
        self.buf[i:i + len(y)] += y

    def strum(self, start, chord, velocity, duration, down=True, spread=0.012, palm=False):
        frets = CHORDS[chord]
        strings = [s for s in range(6) if frets[s] is not None]
        if not down:
            strings = strings[::-1]
        for k, s in enumerate(strings):
            v = float(np.clip(velocity * self.rng.uniform(0.85, 1.05), 0.0, 1.0))
            self.add(start + k * spread * self.rng.uniform(0.7, 1.3),
                     self.guitar.note(OPEN_STRINGS[s] + frets[s], v, duration, string=s, palm=palm))

    def single(self, start, midi, velocity, duration, palm=False):
        s = max([i for i in range(6) if OPEN_STRINGS[i] <= midi] or [0])
        self.add(start, self.guitar.note(midi, velocity, duration, string=s, palm=palm))

    def render(self):
        return self.guitar.pickup_filter(self.buf)[: self.length]


def random_performance(seconds, seed, level_db=-7.0):
    """A varied take: strummed chords, single-note lines, palm-muted chugs and sustained chords,
    from very soft to hard, normalised so its peak sits at `level_db` dBFS."""
    rng = np.random.default_rng(seed)
    perf = Performance(seconds, rng)
    t = 0.2
    names = list(CHORDS)
    while t < seconds - 0.5:
        kind = rng.choice(["strum", "single", "palm", "sustain"], p=[0.3, 0.3, 0.25, 0.15])
        vel = float(rng.choice([0.15, 0.35, 0.55, 0.75, 0.9, 1.0]) * rng.uniform(0.9, 1.05))
        bpm = rng.uniform(80, 160)
        beat = 60.0 / bpm
        bars = int(rng.integers(1, 3))
        if kind == "strum":
            for b in range(bars * 4):
                ch = names[int(rng.integers(0, 9))] if b % 4 == 0 or rng.random() < 0.2 else ch
                for half in (0, 1):
                    if rng.random() < 0.8:
                        perf.strum(t + (b + 0.5 * half) * beat, ch, vel * (1.0 if half == 0 else 0.7),
                                   beat * 0.5, down=(half == 0))
            t += bars * 4 * beat
        elif kind == "single":
            root = int(rng.choice([40, 45, 52, 57]))
            scale = [0, 3, 5, 7, 10, 12, 15, 17, 19, 22, 24]
            step = beat / float(rng.choice([2, 3, 4]))
            count = int(bars * 4 * beat / step)
            for k in range(count):
                m = root + int(rng.choice(scale))
                perf.single(t + k * step, m, float(np.clip(vel * rng.uniform(0.7, 1.1), 0.05, 1)),
                            step * rng.uniform(0.8, 3.0))
            t += count * step
        elif kind == "palm":
            ch = str(rng.choice(["E5", "A5", "G5", "F5"]))
            step = beat / 2
            for k in range(bars * 8):
                if rng.random() < 0.85:
                    perf.strum(t + k * step, ch, vel * rng.uniform(0.8, 1.05), step * 0.9,
                               spread=0.004, palm=True)
            t += bars * 8 * step
        else:
            ch = names[int(rng.integers(0, len(names)))]
            dur = rng.uniform(1.5, 3.5)
            perf.strum(t, ch, vel, dur, spread=rng.uniform(0.015, 0.04))
            t += dur + 0.3
        t += rng.uniform(0.05, 0.5)
    y = perf.render()
    return y / np.max(np.abs(y)) * 10.0 ** (level_db / 20.0)
