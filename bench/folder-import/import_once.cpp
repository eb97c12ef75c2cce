// One import_folder of the given folder in this process, as the console runs
// it (library root from HOME), timed from the call to its answer. Prints the
// new crate's name and the milliseconds, or the error text (status 1).
// usage: folder-import-bench FOLDER
#include <chrono>
#include <cstdio>

#include "app/app_handle.hpp"
#include "folder_import/folder_import.hpp"

namespace {

class SilentApp final : public corvalane::AppHandle {
 public:
  corvalane::Status emit(std::string_view, std::string) override { return {}; }
  std::filesystem::path resource_dir() const override { return corvalane::executable_dir(); }
  std::filesystem::path data_dir() const override { return "."; }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  SilentApp app;
  const auto start = std::chrono::steady_clock::now();
  auto crate = corvalane::folder_import::import_folder(app, argv[1]);
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  if (!crate) {
    std::fprintf(stderr, "%s\n", crate.error().c_str());
    return 1;
  }
  std::printf("%s %.1f\n", crate->c_str(), took.count());
  return 0;
}
