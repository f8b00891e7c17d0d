"""Reference guitar amplifier of our own, simulated offline.

A physically inspired model of a valve amplifier, run at four times the audio rate so that its
distortion does not alias:

  input coupling and grid-stopper filtering
  -> triode gain stages (asymmetric soft clipping: grid conduction on the positive swing is hard,
     cut-off on the negative swing is soft; each stage inverts; grid current charges the coupling
     capacitor, which shifts the bias negative while the stage is driven hard)
  -> interstage coupling high-pass and Miller-capacitance low-pass
  -> a passive three-knob tone stack (solved as an RC network)
  -> push-pull power stage (class-AB crossover, symmetric saturation, supply sag)
  -> output transformer band-pass.

Two channels: "normal" (two gain stages) and "red" (three stages with a tighter low end).
The gain control, 0.25 .. 1.0, is the volume pot in front of the second stage.
"""
import numpy as np
from scipy import signal

SR = 48000
OS = 4
FS = SR * OS


def one_pole_lp(x, hz, fs=FS):
    a = np.exp(-2 * np.pi * hz / fs)
    return signal.lfilter([1 - a], [1, -a], x)


def hp1(x, hz, fs=FS):
    b, a = signal.butter(1, hz, "highpass", fs=fs)
    return signal.lfilter(b, a, x)


def lp1(x, hz, fs=FS):
    b, a = signal.butter(1, hz, "lowpass", fs=fs)
    return signal.lfilter(b, a, x)


def triode(x, bias_shift_amount, hard=1.0, soft=2.2, tau=0.008):
    """One inverting triode stage on its normalised grid voltage x.

    Grid current flows when the grid goes positive; it charges the coupling capacitor, which
    moves the operating point negative with time constant `tau` (blocking distortion)."""
    env = one_pole_lp(np.maximum(x, 0.0), 1.0 / (2 * np.pi * tau))
    v = x - bias_shift_amount * env
    pos = np.tanh(v / hard) * hard                    # grid conduction: firm limit
    neg = np.tanh(v / soft) * soft                    # towards cut-off: gradual
    y = np.where(v > 0, pos, neg)
    # Remove the quiescent offset so silence stays at zero, then invert.
    return -y


def tone_stack_response(freqs, treble=0.5, bass=0.5, middle=0.5,
                        R1=250e3, R2=1e6, R3=25e3, R4=56e3, C1=250e-12, C2=22e-9, C3=22e-9, RL=1e6):
    """Complex response of a passive bass/middle/treble network driven from a low impedance:
    treble cap to the treble pot (wiper = output), bass pot below it, middle pot to ground,
    slope resistor feeding the bass and middle caps. Solved by nodal analysis at each frequency."""
    s = 2j * np.pi * np.asarray(freqs, dtype=float)
    s = np.where(s == 0, 1e-9j, s)
    taper = lambda p: (10 ** (2 * p) - 1) / 99.0      # audio taper pot
    r1a = R1 * (1 - treble) + 1.0
    r1b = R1 * treble + 1.0
    r2 = R2 * taper(bass) + 1.0
    r3 = R3 * middle + 1.0
    # nodes: 0 A (treble top), 1 O (wiper), 2 B (bass top), 3 C (middle top), 4 D (slope node)
    n = len(s)
    Y = np.zeros((n, 5, 5), dtype=complex)
    I = np.zeros((n, 5), dtype=complex)

    def link(i, j, y):
        Y[:, i, i] += y
        Y[:, j, j] += y
        Y[:, i, j] -= y
        Y[:, j, i] -= y

    def to_ground(i, y):
        Y[:, i, i] += y

    def to_input(i, y):  # element between input (1 V) and node i
        Y[:, i, i] += y
        I[:, i] += y

    to_input(0, s * C1)
    link(0, 1, 1 / r1a + 0 * s)
    link(1, 2, 1 / r1b + 0 * s)
    link(2, 3, 1 / r2 + 0 * s)
    to_ground(3, 1 / r3 + 0 * s)
    to_input(4, 1 / R4 + 0 * s)
    link(4, 2, s * C2)
    link(4, 3, s * C3)
    to_ground(1, 1 / RL + 0 * s)
    V = np.linalg.solve(Y, I[..., None])[..., 0]
    return V[:, 1]


def apply_response(x, response_fn, fs=FS, n_fft=1 << 16):
    """Filters x with a linear analogue network given by its frequency response."""
    f = np.fft.rfftfreq(n_fft, 1 / fs)
    h = np.fft.irfft(response_fn(f), n_fft)
    h = h[: n_fft // 2] * np.hanning(n_fft)[n_fft // 2:]  # causal, decays long before the window ends
    return signal.oaconvolve(x, h)[: len(x)]


def power_stage(x, sag=0.25, crossover=0.04):
    """Phase splitter and push-pull pair: each side conducts smoothly from its bias point
    (a soft class-AB crossover), the difference saturates symmetrically; the supply sags with
    the average drawn current, lowering the headroom."""
    k = 12.0
    side = lambda u: np.logaddexp(0.0, k * (u + crossover)) / k
    y = side(x) - side(-x)
    draw = one_pole_lp(np.abs(y), 1.0 / (2 * np.pi * 0.035))
    headroom = 1.0 / (1.0 + sag * draw)
    return headroom * np.tanh(y / headroom)


CHANNELS = {
    # stage gains are small-signal voltage gains in the normalised units of the stage model
    "normal": dict(stages=[4.5, 9.0], coupling_hz=[25.0, 30.0], miller_hz=[14000.0, 9000.0],
                   bias_shift=[0.6, 0.8], tone=dict(treble=0.6, bass=0.5, middle=0.55),
                   stack_makeup=5.0, power_drive=1.2, volume_db={0.25: -22.0, 0.5: -14.0, 0.75: -6.0, 1.0: 2.0}),
    "red": dict(stages=[7.0, 10.0, 8.0], coupling_hz=[120.0, 90.0, 60.0], miller_hz=[12000.0, 8000.0, 7000.0],
                bias_shift=[0.6, 0.9, 0.9], tone=dict(treble=0.55, bass=0.35, middle=0.5),
                stack_makeup=4.0, power_drive=1.1, volume_db={0.25: -24.0, 0.5: -15.0, 0.75: -7.0, 1.0: 0.0}),
}


def amp(x, channel, gain):
    """Runs a 48 kHz signal through the amplifier; returns 48 kHz output (unscaled)."""
    cfg = CHANNELS[channel]
    u = signal.resample_poly(np.asarray(x, dtype=np.float64), OS, 1)
    u = hp1(u, 15.0)
    u = lp1(u, 20000.0)                                  # grid stopper with Miller capacitance
    vol = 10.0 ** (cfg["volume_db"][gain] / 20.0)
    for i, g in enumerate(cfg["stages"]):
        if i == 1:
            u = u * vol                                  # the gain pot sits before stage 2
        u = triode(g * u, cfg["bias_shift"][i])
        u = hp1(u, cfg["coupling_hz"][i])
        u = lp1(u, cfg["miller_hz"][i])
    tone = cfg["tone"]
    u = apply_response(u, lambda f: tone_stack_response(f, **tone)) * cfg["stack_makeup"]
    u = power_stage(u * cfg["power_drive"])
    b, a = signal.butter(2, [55.0, 7500.0], "bandpass", fs=FS)
    u = signal.lfilter(b, a, u)
    return signal.resample_poly(u, 1, OS)
