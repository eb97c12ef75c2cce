/*
 * Converts import jobs between their records and JSON in both directions. Reading parses the whole
 * text into a tree, then takes each job and its items out of it through one set of checked field
 * readers, which throw on the first bad field; the entry point turns that exception into an error
 * result. Writing has two routes: one builds JSON trees, the other appends text straight to a
 * string. Both routes and the reader repeat the same key names, so a new field has to be added to
 * all three.
 */
#include "online_import/import_job.hpp"

#include <cmath>

namespace corvalane::online_import {
namespace {

// An absent value becomes an explicit null, so the key is present in every object written.
template <class T>
OrderedJson optional_json(const std::optional<T>& value) {
  return value ? OrderedJson(*value) : OrderedJson(nullptr);
}

// Strict field readers: a wrong type refuses the whole file. Texts are
// moved out of the parsed value, which is dropped afterwards.
struct Fields {
  OrderedJson& object;

  // Gives a pointer into the parsed tree, or null when the key is absent; `required` and
  // `optional` differ only in what they make of that null.
  OrderedJson* find(const char* key) const {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
  }
  OrderedJson& required(const char* key) const {
    OrderedJson* value = find(key);
    if (value == nullptr) throw std::invalid_argument(std::string("missing field `") + key + "`");
    return *value;
  }
  // Call it once per key: the move leaves the tree's string in an unspecified state, and a second
  // read would still pass the type check.
  std::string text(const char* key) const {
    OrderedJson& value = required(key);
    if (!value.is_string()) throw std::invalid_argument(std::string("invalid type for `") + key + "`");
    return std::move(value.get_ref<std::string&>());
  }
  // Refuses negative numbers and fractions rather than converting them: -1 or 2.5 throws, 0
  // passes.
  std::uint64_t unsigned_integer(const OrderedJson& value, const char* key) const {
    if (!value.is_number_unsigned()) throw std::invalid_argument(std::string("invalid type for `") + key + "`");
    return value.get<std::uint64_t>();
  }
  std::uint64_t unsigned_integer(const char* key) const { return unsigned_integer(required(key), key); }
  double number(const OrderedJson& value, const char* key) const {
    if (!value.is_number()) throw std::invalid_argument(std::string("invalid type for `") + key + "`");
    return value.get<double>();
  }
  // A missing key and an explicit null both give nullopt. Any other value goes to `read`, which
  // throws on a wrong type, so a bad optional field still refuses the file.
  template <class T, class Read>
  std::optional<T> optional(const char* key, Read read) const {
    OrderedJson* value = find(key);
    if (value == nullptr || value->is_null()) return std::nullopt;
    return read(*value);
  }
};

// Empties the texts of `object` as it goes, hence the non-const reference. Status texts are taken
// as they stand, not compared with a known set, and keys not asked for are ignored.
ImportItem read_item(OrderedJson& object) {
  if (!object.is_object()) throw std::invalid_argument("an item is not an object");
  const Fields fields{object};
  ImportItem item;
  item.id = fields.text("id");
  item.title = fields.text("title");
  item.url = fields.text("url");
  item.duration =
      fields.optional<double>("duration", [&](const OrderedJson& v) { return fields.number(v, "duration"); });
  item.status = fields.text("status");
  // Goes through `required`, so a null progress is refused here, unlike a null duration. The
  // writers put 0 for a non-finite value, which keeps their output readable.
  item.progress = static_cast<float>(fields.number(fields.required("progress"), "progress"));
  item.eta_seconds = fields.optional<std::uint64_t>(
      "eta_seconds", [&](const OrderedJson& v) { return fields.unsigned_integer(v, "eta_seconds"); });
  const auto text_value = [](OrderedJson& v) {
    if (!v.is_string()) throw std::invalid_argument("invalid type");
    return std::move(v.get_ref<std::string&>());
  };
  item.file = fields.optional<std::string>("file", text_value);
  item.error = fields.optional<std::string>("error", text_value);
  return item;
}

ImportJob read_job(OrderedJson& object) {
  if (!object.is_object()) throw std::invalid_argument("a job is not an object");
  const Fields fields{object};
  ImportJob job;
  job.id = fields.unsigned_integer("id");
  job.source_url = fields.text("source_url");
  job.title = fields.text("title");
  job.crate_name = fields.text("crate_name");
  job.status = fields.text("status");
  job.message = fields.text("message");
  job.created_at = fields.unsigned_integer("created_at");
  OrderedJson& items = fields.required("items");
  if (!items.is_array()) throw std::invalid_argument("invalid type for `items`");
  job.items.reserve(items.size());
  // One bad item throws out of this loop and drops the job with it.
  for (auto& item : items) job.items.push_back(read_item(item));
  return job;
}

}  // namespace

OrderedJson to_json(const ImportItem& item) {
  OrderedJson out = OrderedJson::object();
  out["id"] = item.id;
  out["title"] = item.title;
  out["url"] = item.url;
  out["duration"] = optional_json(item.duration);
  out["status"] = item.status;
  // Never null: the page and the job file read a number.
  out["progress"] = std::isfinite(item.progress) ? widen_float(item.progress) : 0.0;
  out["eta_seconds"] = optional_json(item.eta_seconds);
  out["file"] = optional_json(item.file);
  out["error"] = optional_json(item.error);
  return out;
}

OrderedJson to_json(const ImportJob& job) {
  OrderedJson out = OrderedJson::object();
  out["id"] = job.id;
  out["source_url"] = job.source_url;
  out["title"] = job.title;
  out["crate_name"] = job.crate_name;
  out["status"] = job.status;
  out["message"] = job.message;
  out["created_at"] = job.created_at;
  OrderedJson items = OrderedJson::array();
  for (const auto& item : job.items) items.push_back(to_json(item));
  out["items"] = std::move(items);
  return out;
}

OrderedJson to_json(const std::vector<ImportJob>& jobs) {
  OrderedJson out = OrderedJson::array();
  for (const auto& job : jobs) out.push_back(to_json(job));
  return out;
}

// All or nothing: an exception from any job destroys the list built so far and comes back as an
// error with its message. An empty array is a valid, empty list.
Result<std::vector<ImportJob>> parse_job_list(std::string_view text) {
  auto parsed = parse_json_strict(text);
  if (!parsed) return std::move(parsed).take_error();
  if (!parsed->is_array()) return Error{"the job file is not a JSON array"};
  try {
    std::vector<ImportJob> jobs;
    jobs.reserve(parsed->size());
    for (auto& job : *parsed) {
      jobs.push_back(read_job(job));
      job = nullptr;  // its memory goes back as the list is built
    }
    return jobs;
  } catch (const std::exception& failure) {
    return Error{failure.what()};
  }
}

namespace {

// The job file's pretty JSON written straight from the records: every item
// start saves the whole list under the lock the job commands wait on, and
// building a JSON tree of a long list first took as long again.
class JobFileWriter {
 public:
  // Keeps a reference, so the string must outlive the writer; the caller adds the brackets and
  // commas between jobs to the same string.
  explicit JobFileWriter(std::string& out) : out_(out) {}

  // Indents follow the nesting by two spaces: a job's brace at 2, its keys at 4, an item's brace
  // at 6, its keys at 8. `items` stays last because nothing after it writes a comma.
  void job(const ImportJob& job) {
    out_ += "\n  {";
    number("id", job.id, 4);
    text("source_url", job.source_url, 4);
    text("title", job.title, 4);
    text("crate_name", job.crate_name, 4);
    text("status", job.status, 4);
    text("message", job.message, 4);
    number("created_at", job.created_at, 4);
    key("items", 4);
    // An empty array stays on one line; the other branch would put its closing bracket on a line
    // of its own.
    if (job.items.empty()) {
      out_ += "[]";
    } else {
      out_ += '[';
      for (std::size_t i = 0; i < job.items.size(); ++i) {
        if (i > 0) out_ += ',';
        item(job.items[i]);
      }
      out_ += "\n    ]";
    }
    out_ += "\n  }";
  }

 private:
  // Commas are added by hand after the values that `text` does not write. `error` comes last and
  // gets none, since JSON allows no trailing comma.
  void item(const ImportItem& item) {
    out_ += "\n      {";
    text("id", item.id, 8);
    text("title", item.title, 8);
    text("url", item.url, 8);
    key("duration", 8);
    out_ += item.duration ? format_double(*item.duration) : "null";
    out_ += ',';
    text("status", item.status, 8);
    key("progress", 8);
    out_ += format_double(std::isfinite(item.progress) ? widen_float(item.progress) : 0.0);
    out_ += ',';
    key("eta_seconds", 8);
    out_ += item.eta_seconds ? std::to_string(*item.eta_seconds) : "null";
    out_ += ',';
    optional_text("file", item.file, 8);
    out_ += ',';
    optional_text("error", item.error, 8);
    out_ += "\n      }";
  }

  // Writes the name unescaped, so it must be a plain literal without quotes or backslashes.
  void key(std::string_view name, int indent) {
    out_ += '\n';
    out_.append(static_cast<std::size_t>(indent), ' ');
    out_ += '"';
    out_ += name;
    out_ += "\": ";
  }
  // Ends with a comma, as `number` does, so neither can write the last member of an object.
  void text(std::string_view name, std::string_view value, int indent) {
    key(name, indent);
    append_json_string(out_, value);
    out_ += ',';
  }
  void number(std::string_view name, std::uint64_t value, int indent) {
    key(name, indent);
    out_ += std::to_string(value);
    out_ += ',';
  }
  // Leaves the comma to the caller, which lets it write the last member too.
  void optional_text(std::string_view name, const std::optional<std::string>& value, int indent) {
    key(name, indent);
    if (value) {
      append_json_string(out_, *value);
    } else {
      out_ += "null";
    }
  }

  std::string& out_;
};

}  // namespace

// Two jobs give an opening bracket, the first object, a comma, the second object on a new line,
// and a closing bracket on its own line.
std::string job_list_text(const std::vector<ImportJob>& jobs) {
  if (jobs.empty()) return "[]";
  std::string out;
  // A starting size of 4096 bytes per job to save regrowth; a longer job simply makes the string
  // grow.
  out.reserve(jobs.size() * 4096);
  JobFileWriter writer(out);
  out += '[';
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (i > 0) out += ',';
    writer.job(jobs[i]);
  }
  out += "\n]";
  return out;
}

}  // namespace corvalane::online_import
