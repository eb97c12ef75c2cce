/*
 * Loads an ONNX model into OpenCV's dnn module and runs it with named tensors. The runtime object
 * applies process-wide settings and then builds models, each holding a network with its input and
 * output names. A run checks and sets the inputs, then forward copies every output matrix into a
 * tensor of its own. OpenCV reports failures by throwing, so loading and both run overloads catch
 * cv::Exception and return it as an error value.
 */
#include "meterline/inference.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <numeric>
#include <string_view>

#include <opencv2/core/utils/logger.hpp>

#include "meterline/onnx_names.hpp"

namespace corvalane::meterline {
namespace {

constexpr std::string_view kPrefix = "inference: ";

// The prefix tells this wrapper's own checks apart from messages passed on from OpenCV.
Error runner_error(const std::string& text) { return error(std::string(kPrefix) + text); }

}  // namespace

InferenceRuntime::InferenceRuntime() {
  cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
  const char* value = std::getenv(kInferenceThreadsVariable);
  if (value == nullptr) return;
  const std::string_view text(value);
  int threads = 0;
  const auto parsed = std::from_chars(text.data(), text.data() + text.size(), threads);
  // The whole text must be a positive number: "4" sets four threads, while "4x", "0", "-2" and an
  // empty text leave OpenCV's default.
  if (parsed.ec == std::errc() && parsed.ptr == text.data() + text.size() && threads > 0) cv::setNumThreads(threads);
}

Result<InferenceModel> InferenceRuntime::load_model(const std::string& path) const {
  cv::dnn::Net net;
  try {
    net = cv::dnn::readNetFromONNX(path);
  } catch (const cv::Exception& failure) {
    return error(failure.what());
  }
  // The file is read a second time because read_graph_names works on the raw bytes, not on the
  // loaded network.
  std::ifstream file(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  auto names = read_graph_names(bytes);
  if (!names) return std::move(names).take_error();
  for (std::size_t i = 0; i < names->outputs.size(); ++i) {
    // Gives an unnamed output a name by position, so an unnamed second output becomes output_1.
    if (names->outputs[i].empty()) names->outputs[i] = "output_" + std::to_string(i);
  }
  return InferenceModel(net, std::move(names->inputs), std::move(names->outputs));
}

Status InferenceModel::set_input(const std::string& name, const std::vector<std::size_t>& shape,
                                 std::span<const float> data) {
  if (std::find(inputs_.begin(), inputs_.end(), name) == inputs_.end()) {
    return runner_error("unknown input name '" + name + "'");
  }
  // The size_t start value keeps the product in size_t; shape [1, 1500, 128] must come with
  // 192,000 values. Without this check OpenCV would read past the end of data that is too short,
  // since the header below carries no length.
  const std::size_t count = std::accumulate(shape.begin(), shape.end(), std::size_t{1}, std::multiplies<>());
  if (count != data.size()) {
    return runner_error("input '" + name + "': shape " + format_shape(shape) + " holds " + std::to_string(count) +
                        " values, the data " + std::to_string(data.size()));
  }
  std::vector<int> sizes(shape.begin(), shape.end());
  // setInput copies the values into the engine's own input tensor and never
  // writes through the header.
  const cv::Mat blob(static_cast<int>(sizes.size()), sizes.data(), CV_32F, const_cast<float*>(data.data()));
  net_.setInput(blob, name);
  return {};
}

Result<TensorMap> InferenceModel::forward() {
  std::vector<cv::Mat> produced;
  // Results come back in the order of outputs_, which is why index i pairs a matrix with its name.
  net_.forward(produced, outputs_);
  TensorMap result;
  for (std::size_t i = 0; i < produced.size() && i < outputs_.size(); ++i) {
    const cv::Mat& mat = produced[i];
    // ptr<float> below does not convert, so another element type would be read as meaningless
    // floats.
    if (mat.depth() != CV_32F) return runner_error("output '" + outputs_[i] + "' is not 32-bit float");
    Tensor tensor;
    for (int d = 0; d < mat.dims; ++d) tensor.shape.push_back(static_cast<std::size_t>(mat.size[d]));
    // A matrix may have gaps between its rows. The copy from one pointer needs all elements in a
    // row, which clone provides.
    const cv::Mat dense = mat.isContinuous() ? mat : mat.clone();
    tensor.data.assign(dense.ptr<float>(), dense.ptr<float>() + dense.total());
    result.emplace_back(outputs_[i], std::move(tensor));
  }
  return result;
}

Result<TensorMap> InferenceModel::run(std::vector<std::pair<std::string, Tensor>> inputs) {
  try {
    // Bound by reference so that the swap frees the tensor's own memory; clear() would keep the
    // capacity. Inputs are set one by one, and the first failure ends the run before forward.
    for (auto& [name, tensor] : inputs) {
      if (auto set = set_input(name, tensor.shape, tensor.data); !set) return std::move(set).take_error();
      // The engine holds its own copy now: twelve minutes of samples take 60 MB.
      std::vector<float>().swap(tensor.data);
    }
    return forward();
  } catch (const cv::Exception& failure) {
    return error(failure.what());
  }
}

// For a single input whose values stay with the caller; they are only borrowed until set_input
// returns.
Result<TensorMap> InferenceModel::run(const std::string& name, const std::vector<std::size_t>& shape,
                                      std::span<const float> data) {
  try {
    if (auto set = set_input(name, shape, data); !set) return std::move(set).take_error();
    return forward();
  } catch (const cv::Exception& failure) {
    return error(failure.what());
  }
}

}  // namespace corvalane::meterline
