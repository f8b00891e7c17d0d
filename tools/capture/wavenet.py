"""WaveNet of the embedded amplifier captures, in PyTorch.

The layer math and the order in which the flat weight list is consumed are exactly those of the
plug-in's C++ network, so a trained model exported with `flat_weights` runs unchanged there:

  per layer array: rechannel (1x1, no bias), then per layer the dilated convolution (weights as
  [out][in][tap], then bias), the input mixin (1x1 on the condition, no bias), the one-by-one
  (1x1 with bias), then the head rechannel (1x1, bias when the array has one); finally one value,
  the head scale.

Activation 1 is the rational fast tanh the plug-in runs, so training sees the same function.
"""
import numpy as np
import torch
import torch.nn as nn
import torch.nn.functional as F

# The two layer arrays of every embedded capture:
# (input size, condition size, head size, channels, kernel size, dilations, activation, gated, head bias)
CAPTURE_LAYOUT = [
    dict(input_size=1, condition_size=1, head_size=6, channels=12, kernel_size=3,
         dilations=[1, 2, 4, 8, 16, 32, 64], activation=1, gated=False, head_bias=False),
    dict(input_size=12, condition_size=1, head_size=1, channels=6, kernel_size=3,
         dilations=[128, 256, 512, 1, 2, 4, 8, 16, 32, 64, 128, 256, 512], activation=1,
         gated=False, head_bias=True),
]
HEAD_SCALE = 0.02
SAMPLE_RATE = 48000

FAST_TANH_K = float(np.frombuffer(np.uint32(0x3F508C6D).tobytes(), dtype=np.float32)[0])


def fast_tanh(x):
    """The plug-in's rational tanh approximation (no clamp; slightly above 1 for large |x|)."""
    a = x.abs()
    s = x * x
    num = x * ((0.821226666969744 * a + 0.893229853513558) * s + 2.45550750702956 * a + 2.45550750702956)
    d = ((x * FAST_TANH_K) * a + x).abs()
    den = 2.44506634652299 + (s + 2.44506634652299) * d
    return num / den


def fast_tanh_reference(x):
    """Numpy version with the plug-in's exact precision steps, for checking `fast_tanh`."""
    x = np.asarray(x, dtype=np.float32)
    a = np.abs(x)
    s = (x * x).astype(np.float32)
    xd = x.astype(np.float64)
    num = xd * ((0.821226666969744 * a + 0.893229853513558) * s + 2.45550750702956 * a + 2.45550750702956)
    d = np.abs((x * np.float32(FAST_TANH_K)) * a + x).astype(np.float32)
    den = 2.44506634652299 + (s.astype(np.float64) + 2.44506634652299) * d
    return (num / den).astype(np.float32)


def activation(ident):
    if ident in (1, 3):
        return fast_tanh
    if ident == 2:
        return lambda x: x.clamp(-1.0, 1.0)
    if ident == 4:
        return F.relu
    if ident == 5:
        return lambda x: F.leaky_relu(x, 0.01)
    if ident == 6:
        return torch.sigmoid
    raise ValueError(f"no activation {ident}")


def receptive_field(desc):
    return 1 + sum((desc["kernel_size"] - 1) * d for d in desc["dilations"])


def weight_count(layout):
    n = 0
    for a in layout:
        C, I, Q, Hs, K, L = a["channels"], a["input_size"], a["condition_size"], a["head_size"], a["kernel_size"], len(a["dilations"])
        P = 2 * C if a["gated"] else C
        n += C * I + L * (P * C * K + P + P * Q + C * C + C) + Hs * C + (Hs if a["head_bias"] else 0)
    return n + 1


class Layer(nn.Module):
    def __init__(self, C, Q, K, dilation, act, gated):
        super().__init__()
        P = 2 * C if gated else C
        self.C, self.K, self.dilation, self.gated = C, K, dilation, gated
        self.conv = nn.Conv1d(C, P, K, dilation=dilation, bias=True)
        self.input_mixin = nn.Conv1d(Q, P, 1, bias=False)
        self.one_by_one = nn.Conv1d(C, C, 1, bias=True)
        self.act = activation(act)

    def forward(self, x, cond, head):
        """x: (B, C, T_in); cond: (B, Q, T_cond) with T_cond >= T_out; head: (B, C, T_head) or None.

        Returns (layer output, head sum) both cropped to the output length T_out = T_in - span."""
        z = self.conv(x)
        T = z.shape[-1]
        z = z + self.input_mixin(cond[..., -T:])
        if self.gated:
            z = self.act(z[:, :self.C]) * torch.sigmoid(z[:, self.C:])
        else:
            z = self.act(z)
        top = z[:, :self.C]
        head = top if head is None else head[..., -T:] + top
        return x[..., -T:] + self.one_by_one(z), head


class LayerArray(nn.Module):
    def __init__(self, desc):
        super().__init__()
        self.desc = desc
        C = desc["channels"]
        self.rechannel = nn.Conv1d(desc["input_size"], C, 1, bias=False)
        self.layers = nn.ModuleList(
            Layer(C, desc["condition_size"], desc["kernel_size"], d, desc["activation"], desc["gated"])
            for d in desc["dilations"])
        self.head_rechannel = nn.Conv1d(C, desc["head_size"], 1, bias=desc["head_bias"])

    def forward(self, x, cond, head_in):
        x = self.rechannel(x)
        head = head_in
        for layer in self.layers:
            x, head = layer(x, cond, head)
        return x, self.head_rechannel(head)


class WaveNet(nn.Module):
    def __init__(self, layout=CAPTURE_LAYOUT, head_scale=HEAD_SCALE):
        super().__init__()
        self.layout = layout
        self.arrays = nn.ModuleList(LayerArray(d) for d in layout)
        self.head_scale = head_scale
        self.receptive_field = 1 + sum(receptive_field(d) - 1 for d in layout)

    def forward(self, x):
        """x: (B, T) -> (B, T - receptive_field + 1): valid outputs only."""
        cond = x.unsqueeze(1)
        h = cond
        head = None  # the first array's head input is zero
        for i, arr in enumerate(self.arrays):
            h, head = arr(h, cond, head)
        return head[:, 0] * self.head_scale

    def flat_weights(self):
        """The weight list in the plug-in's order, ending with the head scale."""
        out = []

        def mat(w):  # 1x1 conv weight (out, in, 1) row by row
            out.append(w.detach().reshape(w.shape[0], w.shape[1]).flatten())

        for arr in self.arrays:
            mat(arr.rechannel.weight)
            for layer in arr.layers:
                out.append(layer.conv.weight.detach().flatten())  # [o][c][k]
                out.append(layer.conv.bias.detach().flatten())
                mat(layer.input_mixin.weight)
                mat(layer.one_by_one.weight)
                out.append(layer.one_by_one.bias.detach().flatten())
            mat(arr.head_rechannel.weight)
            if arr.head_rechannel.bias is not None:
                out.append(arr.head_rechannel.bias.detach().flatten())
        out.append(torch.tensor([self.head_scale]))
        return torch.cat([t.float().cpu() for t in out]).numpy().astype(np.float32)

    def load_flat_weights(self, w):
        w = torch.as_tensor(np.asarray(w, dtype=np.float32))
        pos = 0

        def take(param):
            nonlocal pos
            n = param.numel()
            param.data.copy_(w[pos:pos + n].reshape(param.shape))
            pos += n

        for arr in self.arrays:
            take(arr.rechannel.weight)
            for layer in arr.layers:
                take(layer.conv.weight)
                take(layer.conv.bias)
                take(layer.input_mixin.weight)
                take(layer.one_by_one.weight)
                take(layer.one_by_one.bias)
            take(arr.head_rechannel.weight)
            if arr.head_rechannel.bias is not None:
                take(arr.head_rechannel.bias)
        self.head_scale = float(w[pos])
        return pos + 1

    @torch.no_grad()
    def render(self, x, chunk=1 << 16):
        """Streams a whole signal as the plug-in does after its silent pre-warm: zero history."""
        x = np.asarray(x, dtype=np.float32)
        rf = self.receptive_field
        padded = np.concatenate([np.zeros(rf - 1, np.float32), x])
        out = np.empty_like(x)
        for s in range(0, len(x), chunk):
            seg = torch.from_numpy(padded[s:s + chunk + rf - 1]).unsqueeze(0)
            y = self(seg)[0].numpy()
            out[s:s + len(y)] = y
        return out
