// A temporary HOME with a library root and a folder of sources outside it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "common/import_progress.hpp"
#include "folder_import/folder_import.hpp"
#include "support/temp_home.hpp"

namespace corvalane::folder_import::testing {

namespace fs = std::filesystem;

class FolderImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_);
    fs::create_directories(sources_);
  }

  // A source file of `size` bytes under sources/.
  fs::path source(const std::string& relative, std::size_t size = 100) {
    const fs::path path = sources_ / relative;
    corvalane::testing::write_file(path, std::string(size, 'x'));
    return path;
  }
  fs::path crate(const std::string& name) {
    fs::create_directories(root_ / name);
    return root_ / name;
  }

  // Every entry of a folder, hidden ones included.
  static std::set<std::string> entries(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) names.insert(entry.path().filename().string());
    return names;
  }
  static std::string read(const fs::path& path) { return corvalane::testing::read_file(path); }

  // The work's records, kept in order.
  ProgressSink recorder() {
    return [this](const ImportProgress& record) { records_.push_back(record); };
  }

  corvalane::testing::TempHome temp_home_;
  fs::path home_ = temp_home_.path();
  fs::path root_ = temp_home_.library();
  fs::path sources_ = home_ / "sources";
  std::vector<ImportProgress> records_;
};

}  // namespace corvalane::folder_import::testing
