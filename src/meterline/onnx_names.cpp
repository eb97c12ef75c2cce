/*
 * Walks the serialised protocol-buffer bytes by hand and picks out only the few fields it needs. A
 * Reader steps through one message; a nested message comes back as a view of its bytes, over which
 * another Reader is opened: the model, then its graph, then single entries of the graph. The views
 * point into the caller's buffer, which has to stay alive during the call, while the names are
 * copied out. A malformed field in any message walked ends the whole read with the same error.
 */
#include "meterline/onnx_names.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace corvalane::meterline {
namespace {

// Field numbers of onnx.proto (ModelProto, GraphProto, ValueInfoProto, TensorProto).
constexpr std::uint64_t kModelGraph = 7;
constexpr std::uint64_t kGraphInitializer = 5;
constexpr std::uint64_t kGraphInput = 11;
constexpr std::uint64_t kGraphOutput = 12;
constexpr std::uint64_t kValueInfoName = 1;
constexpr std::uint64_t kTensorName = 8;

// Protocol-buffer wire types.
constexpr std::uint64_t kVarint = 0;
constexpr std::uint64_t kFixed64 = 1;
constexpr std::uint64_t kLengthDelimited = 2;
constexpr std::uint64_t kFixed32 = 5;

struct Field {
  std::uint64_t number = 0;
  std::string_view bytes;  // the payload of a length-delimited field
};

// A cursor over one message. at_ stays within bytes_, so bytes_.size() - at_ cannot wrap. After
// next() fails, at_ may stand inside the bad field, so the reader is of no further use.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  bool done() const { return at_ >= bytes_.size(); }

  // The next field; length-delimited payloads are returned, others skipped.
  std::optional<Field> next() {
    auto key = varint();
    if (!key) return std::nullopt;
    // The key holds the field number above three bits of wire type: 0x3A is 58, so number 7 and
    // type 2, the graph as a length-delimited field.
    Field field{*key >> 3U, {}};
    switch (*key & 7U) {
      case kVarint:
        if (!varint()) return std::nullopt;
        return field;
      case kFixed64: return skip(8) ? std::optional(field) : std::nullopt;
      case kFixed32: return skip(4) ? std::optional(field) : std::nullopt;
      case kLengthDelimited: {
        auto length = varint();
        // The length is compared with what is left; adding a huge one to at_ could overflow and
        // pass.
        if (!length || *length > bytes_.size() - at_) return std::nullopt;
        field.bytes = bytes_.substr(at_, *length);
        at_ += *length;
        return field;
      }
      default: return std::nullopt;  // groups are not used by ONNX
    }
  }

 private:
  // Seven bits a byte, lowest first, the high bit saying that more follow: 0xAC 0x02 gives 44 + (2
  // << 7) = 300. Ten bytes at most; a value unfinished by then, or at the end of the message, is
  // nullopt.
  std::optional<std::uint64_t> varint() {
    std::uint64_t value = 0;
    for (unsigned shift = 0; shift < 64 && at_ < bytes_.size(); shift += 7) {
      const auto byte = static_cast<unsigned char>(bytes_[at_++]);
      value |= static_cast<std::uint64_t>(byte & 0x7FU) << shift;
      if ((byte & 0x80U) == 0) return value;
    }
    return std::nullopt;
  }
  bool skip(std::size_t count) {
    if (count > bytes_.size() - at_) return false;
    at_ += count;
    return true;
  }

  std::string_view bytes_;
  std::size_t at_ = 0;
};

// An absent field gives an empty string, a repeated one its last value; nullopt means a malformed
// message.
std::optional<std::string> string_field(std::string_view message, std::uint64_t number) {
  Reader reader(message);
  std::string value;
  while (!reader.done()) {
    auto field = reader.next();
    if (!field) return std::nullopt;
    if (field->number == number) value = std::string(field->bytes);
  }
  return value;
}

}  // namespace

Result<GraphNames> read_graph_names(std::string_view model) {
  const Error malformed = error("model file is not a valid ONNX model");
  std::optional<std::string_view> graph;
  for (Reader reader(model); !reader.done();) {
    auto field = reader.next();
    if (!field) return malformed;
    if (field->number == kModelGraph) graph = field->bytes;
  }
  if (!graph) return malformed;

  GraphNames names;
  // Weights may be stored after the inputs, so inputs are filtered only once the whole graph is
  // read.
  std::vector<std::string> weights;
  for (Reader reader(*graph); !reader.done();) {
    auto field = reader.next();
    if (!field) return malformed;
    const std::uint64_t inner = field->number == kGraphInitializer ? kTensorName : kValueInfoName;
    if (field->number != kGraphInput && field->number != kGraphOutput && field->number != kGraphInitializer) continue;
    auto name = string_field(field->bytes, inner);
    if (!name) return malformed;
    if (field->number == kGraphInput) names.inputs.push_back(std::move(*name));
    if (field->number == kGraphOutput) names.outputs.push_back(std::move(*name));
    if (field->number == kGraphInitializer) weights.push_back(std::move(*name));
  }
  // Older exporters list every weight among the inputs too.
  std::erase_if(names.inputs, [&](const std::string& input) {
    return input.empty() || std::find(weights.begin(), weights.end(), input) != weights.end();
  });
  return names;
}

}  // namespace corvalane::meterline
