"""Writes the trained network as the tracker's beat model, op by op with the
ONNX helper (Reshape, Transpose, Conv, Elu, Add only), and the mel front end
beside it."""

import os

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

import mel_front_end
from network import DILATIONS, INPUT_SCALE, MEL_BANDS

OPSET = 13


def _floats(name, tensor):
    return numpy_helper.from_array(np.asarray(tensor, dtype=np.float32), name)


def beat_graph(net):
    state = {k: v.detach().cpu().numpy().astype(np.float64) for k, v in net.state_dict().items()}
    nodes = [
        helper.make_node("Reshape", ["spectrogram", "frames_shape"], ["frames_by_band"]),
        helper.make_node("Transpose", ["frames_by_band"], ["bands"], perm=[0, 3, 1, 2]),  # [1, 128, 1, m]
    ]
    initializers = [
        numpy_helper.from_array(np.array([1, 1, -1, MEL_BANDS], dtype=np.int64), "frames_shape"),
        numpy_helper.from_array(np.array([1, -1], dtype=np.int64), "logits_shape"),
    ]

    def conv(source, prefix, output, dilation=1, scale=1.0):
        weight = state[prefix + ".weight"] * scale
        kernel = weight.shape[-1]
        pad = dilation * (kernel - 1) // 2
        initializers.extend([_floats(output + "_w", weight), _floats(output + "_b", state[prefix + ".bias"])])
        nodes.append(helper.make_node("Conv", [source, output + "_w", output + "_b"], [output],
                                      kernel_shape=[1, kernel], dilations=[1, dilation], pads=[0, pad, 0, pad]))
        return output

    def elu(source, output):
        nodes.append(helper.make_node("Elu", [source], [output], alpha=1.0))
        return output

    x = elu(conv("bands", "front", "front", scale=INPUT_SCALE), "front_elu")
    x = elu(conv(x, "narrow", "narrow"), "narrow_elu")
    for i, dilation in enumerate(DILATIONS):
        y = elu(conv(x, f"blocks.{i}.dilated", f"block{i}_dilated", dilation), f"block{i}_elu")
        y = conv(y, f"blocks.{i}.mix", f"block{i}_mix")
        nodes.append(helper.make_node("Add", [x, y], [f"block{i}"]))
        x = f"block{i}"
    x = elu(x, "features")
    for name in ("beat", "downbeat"):
        conv(x, name, name + "_map")
        nodes.append(helper.make_node("Reshape", [name + "_map", "logits_shape"], [name]))
    graph = helper.make_graph(
        nodes, "meterline_small",
        [helper.make_tensor_value_info("spectrogram", TensorProto.FLOAT, [1, "frames", MEL_BANDS])],
        [helper.make_tensor_value_info("beat", TensorProto.FLOAT, [1, "frames"]),
         helper.make_tensor_value_info("downbeat", TensorProto.FLOAT, [1, "frames"])],
        initializers)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)], producer_name="meter-line-train")
    model.ir_version = 8
    onnx.checker.check_model(model)
    return model


def write_models(net, folder):
    os.makedirs(folder, exist_ok=True)
    mel_front_end.write_mel_model(os.path.join(folder, "mel_spectrogram.onnx"))
    onnx.save(beat_graph(net), os.path.join(folder, "meterline_small.onnx"))


def read_weights(path):
    """The state dict of a beat model written by beat_graph."""
    import torch
    initializers = {i.name: numpy_helper.to_array(i) for i in onnx.load(path).graph.initializer}
    names = {"front": "front", "narrow": "narrow", "beat": "beat_map", "downbeat": "downbeat_map"}
    names.update({f"blocks.{i}.{part}": f"block{i}_{part}" for i in range(len(DILATIONS)) for part in ("dilated", "mix")})
    state = {}
    for prefix, output in names.items():
        weight = initializers[output + "_w"].astype(np.float64)
        if prefix == "front":
            weight = weight / INPUT_SCALE
        state[prefix + ".weight"] = torch.from_numpy(weight.astype(np.float32))
        state[prefix + ".bias"] = torch.from_numpy(initializers[output + "_b"].astype(np.float32))
    return state
