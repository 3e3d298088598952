"""Writes a small configured (LuConv) voice into the folder given, in plain text: its configuration
(luconv_voice.json), speaker statistics (ksai_sps.json) and encoder/decoder network (luconv_network.tflite),
plus variants of the configuration whose bindings do not fit the network. The network takes the F0 and
loudness of the frame, the MFCCs, the speaker statistics, four rolling statistics and its own state, and
gives the 512 decoder features, its next state and the F0 the synthesiser plays."""

import copy
import json
import sys
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tflite" / "tests"))
from tflite_writer import ModelWriter, options  # noqa: E402

out = Path(sys.argv[1])
out.mkdir(parents=True, exist_ok=True)
rng = np.random.default_rng(5151)
TANH = 4
STATE = 8


def network(failing=False, nan_f0=False):
    """failing: the F0 the synthesiser plays is also weighed by a table entry picked by the run counter, out of
    the table's range from the fifth run on, where the run fails. nan_f0: that F0 is weighed by NaN, so every
    run gives an output that is not a number."""
    w = ModelWriter()
    f0 = w.tensor((1, 1), name="f0")
    loudness = w.tensor((1, 1), name="loudness")
    mfcc = w.tensor((1, 30), name="mfcc")
    speaker = w.tensor((1, 6), name="speaker")
    stats = w.tensor((1, 4), name="stats")
    state = w.tensor((1, STATE), name="state")
    scaled_f0 = w.tensor((1, 1), name="scaled_f0")
    w.op("MUL", [f0, w.constant(np.full((1, 1), 1.0 / 500.0, np.float32))], [scaled_f0])
    joined = w.tensor((1, 50), name="joined")
    w.op("CONCATENATION", [scaled_f0, loudness, mfcc, speaker, stats, state], [joined],
         options("CONCATENATION", axis=1))
    state_out = w.tensor((1, STATE), name="state_out")
    # Inputs in Hz, dB and raw MFCCs would saturate the state's tanh: each weighed by its scale, so that a
    # change of speaker or statistics still changes the state.
    scale = np.concatenate([[1.0, 1 / 60.0], np.full(30, 1 / 60.0), np.full(6, 1 / 300.0), np.full(4, 1 / 300.0),
                            np.ones(STATE)])
    w.op("FULLY_CONNECTED", [joined, w.constant((rng.uniform(-0.05, 0.05, (STATE, 50)) * scale).astype(np.float32)),
                             w.constant(np.zeros(STATE, np.float32))], [state_out],
         options("FULLY_CONNECTED", fused_activation_function=TANH))
    decoder = w.tensor((1, 512), name="decoder")
    w.op("FULLY_CONNECTED", [state_out, w.constant(rng.uniform(-0.5, 0.5, (512, STATE)).astype(np.float32)),
                             w.constant(rng.uniform(-0.1, 0.1, 512).astype(np.float32))], [decoder],
         options("FULLY_CONNECTED", fused_activation_function=TANH))
    f0_out = w.tensor((1, 1), name="f0_out")
    inputs = [f0, loudness, mfcc, speaker, stats, state]
    if failing:
        index = w.tensor((1,), dtype="int32", name="index")
        weight = w.tensor((1, 1), name="weight")
        w.op("GATHER", [w.constant(np.ones((4, 1), np.float32)), index], [weight], options("GATHER", axis=0))
        w.op("MUL", [f0, weight], [f0_out])
        inputs.append(index)
    else:
        w.op("MUL", [f0, w.constant(np.full((1, 1), np.nan if nan_f0 else 1.0, np.float32))], [f0_out])
    ids = {t["name"]: i for i, t in enumerate(w.tensors) if t["name"]}
    return w.build(inputs, [decoder, state_out, f0_out]), ids


def scalar(id, type, default, **extra):
    return dict(id=id, type=type, default=default, **extra)


def feature(id, size):
    return dict(id=id, type="float", size=size)


model, ids = network()
config = {
    "model": "luconv_network.tflite",
    "speaker_id_map": [[0, 0], [3, 11], [4, 12]],
    "cpp_config": {
        "luconv_nodes": ["rolling_f0", "stft", "logmag", "mfccs", "rolling_loudness", "tensorflow_encoder_decoder",
                         "last_encoder_decoder_layer", "native_synth"],
        "config_scalars": {
            "f0_jitter_range": scalar(7, "float", 0.0),
            "f0_jitter": scalar(8, "boolean", 0),
            "hop": scalar(10, "int32", 240),
            "synth_block": scalar(11, "int32", 240),
            "speaker": scalar(12, "int64", 0, public=True, min=0, max=12),
            "loudness_gate": scalar(15, "float", -60.0),
            "model_input_rate": scalar(17, "int32", 24000),
            "model_output_rate": scalar(18, "int32", 24000),
            "harmonic_threshold": scalar(19, "float", 0.5),
            "pitch_shift": scalar(20, "float", 0.0, public=True, min=-12, max=12),
            "delay": scalar(21, "int32", 0),
            "loudness_fft": scalar(24, "int32", 1024),
            "noise_depth": scalar(25, "int32", 1),
        },
        "model_config_scalars": {"model_gain": scalar(0, "float", 1.0)},
        "sharded_tensors": {
            "rolling_stats": {"id": 0, "type": "float",
                              "source": ["feature_scalars:f0_mean", "feature_scalars:f0_std",
                                         "feature_scalars:loudness_mean", "feature_scalars:loudness_std"]},
        },
        "feature_scalars": {
            "f0_mean": scalar(1, "float", 0), "f0_std": scalar(2, "float", 0), "f0_synth": scalar(3, "float", 0),
            "amplitude": scalar(4, "float", 0), "phase_step": scalar(5, "float", 0),
            "run_counter": scalar(6, "int32", 0), "loudness_mean": scalar(7, "float", 0),
            "loudness_std": scalar(8, "float", 0),
        },
        "feature_buffers": {
            "window": feature(0, 0), "spectrum": feature(1, 257), "logmag": feature(2, 160), "mfcc": feature(3, 30),
            "harmonics": feature(4, 30), "noise": feature(5, 65), "output": feature(6, 240),
            "speaker_stats": feature(7, 6), "decoder": feature(9, 512),
        },
        "feature_rings": {"f0": feature(0, 1), "confidence": feature(1, 1), "loudness": feature(2, 1)},
    },
    "encoder_decoder_config": {
        "inputs": {
            "f0": {"tensor_id": 0, "type": "float", "source": "feature_rings:f0"},
            "loudness": {"tensor_id": 1, "type": "float", "source": "feature_rings:loudness"},
            "mfcc": {"tensor_id": 2, "type": "float", "source": "feature_buffers:mfcc", "size": 30},
            "speaker": {"tensor_id": 3, "type": "float", "source": "feature_buffers:speaker_stats", "size": 6},
            "stats": {"tensor_id": 4, "type": "float", "source": "sharded_tensors:rolling_stats"},
            "state": {"tensor_id": 5, "type": "float", "source": "init_zeroes", "size": STATE},
        },
        "outputs": {
            "decoder": {"tensor_id": ids["decoder"], "type": "float", "target": "feature_buffers:decoder", "size": 512},
            "state_out": {"tensor_id": ids["state_out"], "type": "float", "target": "inputs:state"},
            "f0_out": {"tensor_id": ids["f0_out"], "type": "float", "target": "feature_scalars:f0_synth"},
        },
    },
    "synth_config": {"inputs": {}, "outputs": {}},
}

(out / "luconv_network.tflite").write_bytes(model)
(out / "luconv_voice.json").write_text(json.dumps(config, indent=1))

speakers = {}
# 51: the speaker a voice in the graph starts with.
for speaker, (mean_f0, std_f0) in {0: (180.0, 20.0), 3: (220.0, 25.0), 4: (110.0, 12.0), 11: (300.0, 30.0),
                                   51: (160.0, 18.0)}.items():
    speakers["speaker_%d" % speaker] = {"mean_f0": mean_f0, "std_f0": std_f0, "min_f0": mean_f0 / 2,
                                        "max_f0": mean_f0 * 2, "mean_loudness": -30.0 - speaker,
                                        "std_loudness": 6.0}
(out / "ksai_sps.json").write_text(json.dumps(speakers, indent=1))


def variant(name, change):
    changed = copy.deepcopy(config)
    change(changed)
    (out / ("luconv_%s.json" % name)).write_text(json.dumps(changed, indent=1))


# The network's tensors against what the configuration moves through them.
variant("too_long", lambda c: c["encoder_decoder_config"]["outputs"]["decoder"].update(tensor_id=ids["state_out"]))
variant("wrong_type", lambda c: c["encoder_decoder_config"]["inputs"]["stats"].update(type="int32"))
variant("missing_tensor", lambda c: c["encoder_decoder_config"]["inputs"]["f0"].update(tensor_id=99))

failing_model, failing_ids = network(failing=True)
(out / "luconv_failing_network.tflite").write_bytes(failing_model)


def failing(c):
    c["model"] = "luconv_failing_network.tflite"
    c["encoder_decoder_config"]["inputs"]["index"] = {"tensor_id": failing_ids["index"], "type": "int32",
                                                       "source": "feature_scalars:run_counter"}
    for name, output in c["encoder_decoder_config"]["outputs"].items():
        output["tensor_id"] = failing_ids[name]


variant("failing", failing)

nan_model, _ = network(nan_f0=True)
(out / "luconv_nan_network.tflite").write_bytes(nan_model)
variant("nan", lambda c: c.update(model="luconv_nan_network.tflite"))

# A node the factory does not know after the network node, whose network file is missing too: the unknown
# name is the refusal.
def unknown_node(c):
    c["model"] = "no_such_network.tflite"
    c["cpp_config"]["luconv_nodes"].append("no_such_node")


variant("unknown_node", unknown_node)
