#!/usr/bin/python3
"""Writes generated Lumbra voices: a configuration and a layer-weights file per voice, with deterministic
values laid out as the chain loads them (each matrix stored as (inputs, outputs), its bias after it).

The values make a voice that is silent for silence: every bias is zero, the mel encoder's first layer maps
the silent (normalised -1) mel frame to zero, the vocoder hears no pitch, the last sampling step reads the
coefficients drawn before (in the last block or this one) reach nothing, and the mixture's means are zero
for zero input, so silence draws coefficients near 0, which expand to 1e-5. Anything heard reaches the
means; the networks are full size, so they cost what a trained voice costs.

The click voices hold only the few layers of one path from the input's level to the output's (every other
layer stays zero): a click comes out as a burst whose timing is the chain's latency."""
import json
import struct
import sys

import numpy as np


def tensor(values):
    values = np.asarray(values, dtype='<f4')
    out = struct.pack('<i', values.ndim) + struct.pack('<%di' % values.ndim, *values.shape)
    return out + values.tobytes()


class Weights:
    def __init__(self, seed):
        self.layers = []
        self.random = np.random.RandomState(seed)

    def uniform(self, rows, cols, gain=0.5):
        return self.random.uniform(-1, 1, (rows, cols)) * gain / np.sqrt(rows)

    def add(self, name, *tensors):
        self.layers.append((name, tensors))

    def matrix(self, name, rows, cols, gain=0.5, bias=True):
        w = self.uniform(rows, cols, gain)
        self.add(name, w, np.zeros(cols)) if bias else self.add(name, w)
        return w

    def fill(self, value):
        """Every value of every layer replaced, as in a damaged file."""
        self.layers = [(name, tuple(np.full(np.shape(t), value) for t in tensors)) for name, tensors in self.layers]

    def bytes(self):
        # One join at the end: adding each layer to a growing bytes object copies it every time.
        parts = [struct.pack('<i', len(self.layers))]
        for name, tensors in self.layers:
            encoded = name.encode()
            parts.append(struct.pack('<b', len(encoded)) + encoded + struct.pack('<i', len(tensors)))
            parts.extend(tensor(t) for t in tensors)
        return b''.join(parts)


def mel_encoder(w, bands, high_latency):
    first = w.uniform(bands, 120, gain=3.0)
    w.add('pron_enc_initial_causal_conv', first, first.sum(axis=0))  # -1 everywhere gives 0
    for layer in range(9 if high_latency else 8):
        for half in ('tanh', 'sigmoid'):
            w.matrix('pron_enc_l%d_res_%s' % (layer, half), 360, 120)
        w.matrix('pron_enc_l%d_skip' % layer, 120, 150, gain=3.0)
    w.add('pron_enc_skip_biases', np.zeros(150))
    w.matrix('pron_enc_out1', 150, 150, gain=3.0)
    w.matrix('pron_enc_out2', 150, 120, gain=3.0)


def vocoder(w, rate, conditioning):
    n = rate // 200
    edges = [0, 12, 24, 40, 80, 120] + ([160] if rate == 32000 else [])
    for band in range(len(edges) - 1):
        prefix = 'wn%d' % band
        layers = 10 if rate == 32000 or band == 0 else 5
        w.add(prefix + '_initial_causal_conv', np.zeros((n, 100)), np.zeros(100))  # no feedback from the last block
        for layer in range(layers):
            name = '%s_l%d' % (prefix, layer)
            for half in ('tanh', 'sigmoid'):
                w.matrix(name + '_res_' + half, 200, 100)
                cond = w.uniform(conditioning, 100, gain=3.0)
                cond[120:] = 0  # no pitch reaches the vocoder
                w.add(name + '_cond_' + half, cond)
                if band > 0:
                    w.matrix(name + '_state_wn_' + half, 100, 100, bias=False)
            w.matrix(name + '_skip', 100, 100, gain=3.0)
            if layer < layers - 1:
                w.matrix(name + '_res_1x1', 100, 100)
        w.add(prefix + '_skip_biases', np.zeros(100))
        steps = (edges[band + 1] - edges[band]) // 4
        for level, (count, width, group, inputs) in enumerate([(steps, 50, 4, 100), (2, 50, 2, 50), (2, 40, 1, 50)], 1):
            w.matrix('%s_subnet%d_CNN1' % (prefix, level), inputs, count * width, gain=3.0)
            for step in range(1 if band == 0 else 0, count):
                name = '%s_subnet%d_z%d' % (prefix, level, step)
                # No feedback from the coefficients drawn before either: what is heard alone is drawn.
                w.add(name, np.zeros((256 if level == 3 else group, width)), np.zeros(width))
        out = np.zeros((40, 6))
        out[:, 2:4] = w.uniform(40, 2, gain=12.0)
        w.add(prefix + '_subnet_out', out, np.array([0, 0, 0, 0, -3, -3]))


def one(rows, cols, *places):
    """A matrix of zeros with ones at the given places."""
    m = np.zeros((rows, cols))
    for at in places:
        m[at] = 1.0
    return m


def click_mel_encoder(w, bands):
    """Channel 0 alone carries the mean normalised mel level (0 for silence) through the first layer's
    centre tap (the frame one step back), its skip and the two dense layers; every other layer is left out."""
    first, bias = np.zeros((bands, 120)), np.zeros(120)
    first[:, 0], bias[0] = 1.0 / bands, 1.0  # the mean of levels of -1 to 1, plus 1
    w.add('pron_enc_initial_causal_conv', first, bias)
    taps = np.zeros((3, 120, 120))  # (tap, inputs, outputs): tap t weighs the frame t steps back
    taps[1, 0, 0] = 2.0
    w.add('pron_enc_l0_res_tanh', taps, np.zeros(120))
    w.add('pron_enc_l0_skip', one(120, 150, (0, 0)), np.zeros(150))
    w.add('pron_enc_out1', 8.0 * one(150, 150, (0, 0)), np.zeros(150))
    w.add('pron_enc_out2', 2.0 * one(150, 120, (0, 0)), np.zeros(120))


def click_vocoder(w, rate, conditioning):
    """Every band's first layer hears the mel encoding's channel 0 at once and passes it on through its
    skip; the sampling tree hands it down to every even coefficient's step, whose mixture mean grows with it,
    and leaves the odd ones at 0, so a block's coefficients synthesise two equal pulses a hop apart about
    the centre of their frame. The scales are the smallest, so each draw is its mean."""
    edges = [0, 12, 24, 40, 80, 120] + ([160] if rate == 32000 else [])
    for band in range(len(edges) - 1):
        prefix = 'wn%d' % band
        w.add(prefix + '_l0_cond_tanh', 3.0 * one(conditioning, 100, (0, 0)))
        w.add(prefix + '_l0_skip', one(100, 100, (0, 0)), np.zeros(100))
        steps = (edges[band + 1] - edges[band]) // 4
        w.add(prefix + '_subnet1_CNN1', one(100, steps * 50, *[(0, 50 * i) for i in range(steps)]),
              np.zeros(steps * 50))
        w.add(prefix + '_subnet2_CNN1', one(50, 100, (0, 0), (0, 50)), np.zeros(100))
        w.add(prefix + '_subnet3_CNN1', one(50, 80, (0, 0)), np.zeros(80))
        w.add(prefix + '_subnet_out', 1.95 * one(40, 6, (0, 2), (0, 3)), np.array([0, 0, 0, 0, -10, -10]))


def write(folder, name, rate, high_latency, dnn_f0, es, w):
    config = {'config': {'sr': rate, 'latency': 1 if high_latency else 0, 'es': es, 'mw': 'mel_%d' % rate,
                         'dnnf0': 1 if dnn_f0 else 0},
              'f0': {'max': 0.5, 'min': -1.5, 'mean': -0.8, 'stddev': 0.3}}
    with open('%s/%s_cfg.json' % (folder, name), 'w') as f:
        json.dump(config, f)
    with open('%s/%s_wgt.bin' % (folder, name), 'wb') as f:
        f.write(w.bytes())


def voice(folder, name, rate, high_latency, dnn_f0, es=0, fill=None):
    w = Weights(rate + dnn_f0)
    bands = 93 if rate == 24000 else 100
    mel_encoder(w, bands, high_latency)
    w.matrix('F0ENC', 9, 9, gain=1.0)
    if dnn_f0:
        w.matrix('F0CONFENC', 9, 9, gain=1.0)
    vocoder(w, rate, 120 + 9 + (9 if dnn_f0 else 0))
    if fill is not None:
        w.fill(fill)
    write(folder, name, rate, high_latency, dnn_f0, es, w)


def click_voice(folder, name, rate, high_latency, dnn_f0):
    """A voice of a few layers (the others stay zero) whose output is loud only where the input's level
    is: a click comes out as a burst centred on the moment the chain's latency puts it at."""
    w = Weights(0)
    click_mel_encoder(w, 93 if rate == 24000 else 100)
    click_vocoder(w, rate, 120 + 9 + (9 if dnn_f0 else 0))
    write(folder, name, rate, high_latency, dnn_f0, 0, w)


def main(folder):
    voice(folder, 'lumbra24', 24000, False, False, es=4)
    voice(folder, 'lumbra32', 32000, True, True)
    voice(folder, 'nan24', 24000, False, False, es=4, fill=np.nan)
    voice(folder, 'huge24', 24000, False, False, es=4, fill=1e6)  # finite, but far beyond any trained weight
    click_voice(folder, 'click24', 24000, False, False)
    click_voice(folder, 'click32', 32000, True, True)


if __name__ == '__main__':
    main(sys.argv[1])
