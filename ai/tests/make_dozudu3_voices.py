#!/usr/bin/python3
"""Writes generated third-generation voices, one per model version 0 to 4: a configuration and a
layer-weights file per voice, plus the shared vocoder ("stsvoc") and recurrent encoder ("gruenc") weights,
with deterministic values laid out as the network loads them (each matrix stored as (inputs, outputs), its
bias after it).

Version 4 sizes its prenet and bands from its configuration, so its voice is complete and small. The other
versions have fixed sizes; their files hold the small dense layers only and leave the gated blocks and the
sampling levels out (the loader keeps a missing layer at zero), which keeps the fixtures small while every
path still runs. Every version is written at the 32 kHz input rate, versions 1 and 4 also at 24 kHz, and
version 4 once more at its default sizes for the benchmarks."""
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

    def matrix(self, name, rows, cols, gain=0.5, bias=True):
        w = self.random.uniform(-1, 1, (rows, cols)) * gain / np.sqrt(rows)
        self.layers.append((name, (w, self.random.uniform(-0.1, 0.1, cols)) if bias else (w,)))

    def wavenet(self, name, inputs, cond, speakers, filt, layers, res, skip, res1x1):
        self.matrix(name + '_initial_causal_conv', inputs, res)
        for layer in range(layers):
            prefix = '%s_l%d' % (name, layer)
            for half in ('tanh', 'sigmoid'):
                self.matrix(prefix + '_res_' + half, res * filt, res)
                if cond:
                    self.matrix(prefix + '_cond_' + half, cond, res, bias=False)
                if speakers:
                    self.matrix(prefix + '_spkemb_' + half, speakers, res, bias=False)
            self.matrix(prefix + '_skip', res, skip)
            if res1x1 and layer < layers - 1:
                self.matrix(prefix + '_res_1x1', res, res)
        self.layers.append((name + '_skip_biases', (np.zeros(skip),)))

    def sampling(self, band, channels, sizes):
        for level in range(1, len(channels)):
            children = sizes[level - 1] // sizes[level]
            width = 2 * channels[level]
            self.matrix('wn%d_subnet%d_CNN1' % (band, level), channels[level - 1], width * children)
            inputs = 256 if level == len(channels) - 1 else sizes[level]
            for child in range(children):
                self.matrix('wn%d_subnet%d_z%d' % (band, level, child), inputs, width)
        self.matrix('wn%d_subnet_out' % band, channels[-1], 6, gain=2.0)

    def fill(self, value):
        """Every value of every layer replaced, as in a damaged file."""
        self.layers = [(name, tuple(np.full(np.shape(t), value) for t in tensors)) for name, tensors in self.layers]

    def bytes(self):
        out = struct.pack('<i', len(self.layers))
        for name, tensors in self.layers:
            encoded = name.encode()
            out += struct.pack('<b', len(encoded)) + encoded + struct.pack('<i', len(tensors))
            out += b''.join(tensor(t) for t in tensors)
        return out


SPEAKERS = 3


def config(version, esr, net=None):
    document = {
        'config': {'nspkrs': SPEAKERS, 'esr': esr, 'dsr': 32000, 'mw': 'generated', 'dnnf0': 1,
                   'version': version, 'ugc_version': 1},
        'f0': {'max': 0.5, 'min': -2.5, 'mean_norm': [-1.6, -1.0, -0.4], 'loud_norm': [0.3, 0.4, 0.5]},
    }
    if net:
        document['net'] = net
    return json.dumps(document)


# Version 4 at small sizes: a two-layer prenet and two bands of 80 coefficients.
V4_NET = {'PrenetSpkrCond': 1, 'PrenetNDilLayers': 2, 'PrenetDilFiltLen': 3, 'PrenetNLayersPerBlock': 2,
          'PrenetResCh': 8, 'PrenetSkipCh': 8, 'PrenetOutCh': 8, 'ArnetSpkrCond': 0, 'ArnetNWn': 2,
          'ArnetWnBins': [0, 80, 160], 'ArnetNDilLayers': [2, 2], 'ArnetNLayersPerBlock': [2, 2],
          'ArnetDilFiltLen': [2, 2], 'ArnetResCh': [8, 8], 'ArnetSkipCh': [8, 8],
          'ArnetSubnetNChannels': [[8, 8, 8], [8, 8, 8]], 'ArnetSubnetBlockSizes': [[16, 4, 1], [16, 4, 1]],
          'ArnetMolSampleConfig': [[1]]}


def version4(w):
    w.wavenet('prenet', 256, 0, SPEAKERS, 3, 2, 8, 8, False)
    w.matrix('prenet_out1', 8, 8)
    w.matrix('prenet_out2', 8, 8)
    conditioning = 8 + 21
    for band, end in enumerate((80, 160)):
        w.wavenet('wn%d' % band, end, conditioning + (1 if band else 0), 0, 2, 2, 8, 8, True)
        w.sampling(band, [8, 8, 8, 8], [80, 16, 4, 1])


def small_layers(w, version):
    """The dense layers of a fixed-size version, without its gated blocks."""
    if version != 2:
        w.matrix('SPK_EMB', SPEAKERS, 24)
        w.matrix('F0ENC', 9, 9)
        w.matrix('TIMBRE_CTRL_ENC', 9, 9)
    if version != 3:
        w.matrix('pron_enc_out1', 96, 96)
        w.matrix('pron_enc_out2', 96, 48)
    skip, out = {0: (90, 80), 1: (100, 80), 2: (200, 110), 3: (100, 80)}[version]
    w.matrix('prenet_out1', skip, skip)
    w.matrix('prenet_out2', skip, out)


def envelope_layers(w, version):
    name, skip, out = {0: ('env', 60, 5), 1: ('env', 30, 2), 2: ('VOCprenet', 64, 50), 3: ('env', 30, 2)}[version]
    w.matrix(name + '_out1', skip, skip)
    w.matrix(name + '_out2', skip, out)


def sampling_outputs(w, version):
    if version == 0:
        edges, levels = [0, 16, 32, 48, 96, 160], lambda b: [25]
    elif version == 2:
        edges, levels = [0, 16, 32, 64, 96, 128, 160], lambda b: [24]
    else:
        edges, levels = [0, 16, 32, 48, 64, 96, 128, 160], lambda b: [40 if b <= 2 else 32]
    for band in range(len(edges) - 1):
        w.matrix('wn%d_subnet_out' % band, levels(band)[0], 6, gain=2.0)


def gru_encoder(w):
    for layer in range(1, 6):
        w.matrix('enc_gru_%d_xI' % layer, 30 if layer == 1 else 140, 420, bias=True)
        w.matrix('enc_gru_%d_R' % layer, 140, 420, bias=True)
    w.matrix('enc_out', 140, 256)


def version4_default(w):
    """Version 4 at its own default sizes (no "net" section): only the small dense layers are stored, the
    rest stays zero at full size, which costs what a trained voice costs."""
    w.matrix('prenet_out1', 100, 100)
    w.matrix('prenet_out2', 100, 100)
    for band in range(7):
        w.matrix('wn%d_subnet_out' % band, 40 if band <= 2 else 32, 6, gain=2.0)


def main(folder):
    vocoder = Weights(7)
    envelope_layers(vocoder, 2)
    sampling_outputs(vocoder, 2)
    open(folder + '/stsvoc_wgt.bin', 'wb').write(vocoder.bytes())
    encoder = Weights(8)
    gru_encoder(encoder)
    open(folder + '/gruenc_wgt.bin', 'wb').write(encoder.bytes())
    for version in range(5):
        for esr in (24000, 32000) if version in (1, 4) else (32000,):
            name = 'dozudu3_v%d_%d' % (version, esr // 1000)
            w = Weights(100 + version)
            if version == 4:
                version4(w)
            else:
                small_layers(w, version)
                if version != 2:
                    envelope_layers(w, version)
                    sampling_outputs(w, version)
            open('%s/%s_cfg.json' % (folder, name), 'w').write(config(version, esr, V4_NET if version == 4 else None))
            open('%s/%s_wgt.bin' % (folder, name), 'wb').write(w.bytes())
    w = Weights(101)
    small_layers(w, 1)
    envelope_layers(w, 1)
    sampling_outputs(w, 1)
    w.fill(np.nan)
    open(folder + '/dozudu3_nan_cfg.json', 'w').write(config(1, 32000))
    open(folder + '/dozudu3_nan_wgt.bin', 'wb').write(w.bytes())
    # Finite weights far beyond any trained one.
    w.fill(1e6)
    open(folder + '/dozudu3_huge_cfg.json', 'w').write(config(1, 32000))
    open(folder + '/dozudu3_huge_wgt.bin', 'wb').write(w.bytes())
    w = Weights(200)
    version4_default(w)
    open(folder + '/dozudu3_v4_default_cfg.json', 'w').write(config(4, 32000))
    open(folder + '/dozudu3_v4_default_wgt.bin', 'wb').write(w.bytes())


if __name__ == '__main__':
    main(sys.argv[1])
