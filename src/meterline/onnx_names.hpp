// Reads the graph's input and output names from an ONNX model file. The
// inference engine takes inputs by name but cannot list them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace corvalane::meterline {

struct GraphNames {
  std::vector<std::string> inputs;   // without the inputs that carry weights
  std::vector<std::string> outputs;  // in the model's order; unnamed ones are empty
};

// `model` is the file's bytes (a serialised ModelProto).
[[nodiscard]] Result<GraphNames> read_graph_names(std::string_view model);

}  // namespace corvalane::meterline
