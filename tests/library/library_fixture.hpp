// A throw-away HOME per test, so the library root is a fresh temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "support/temp_home.hpp"

namespace corvalane::library::testing {

namespace fs = std::filesystem;

class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(root_); }

  fs::path crate(const std::string& name) {
    fs::create_directories(root_ / name);
    return root_ / name;
  }

  static void write(const fs::path& path, const std::string& bytes) { corvalane::testing::write_file(path, bytes); }
  static std::string read(const fs::path& path) { return corvalane::testing::read_file(path); }

  // Every path under HOME, links not followed: what a refused command must not change.
  std::set<std::string> snapshot() const {
    std::set<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(home_)) {
      paths.insert(fs::relative(entry.path(), home_).string());
    }
    return paths;
  }

  corvalane::testing::TempHome temp_home_;
  fs::path home_ = temp_home_.path();
  fs::path root_ = temp_home_.library();
};

}  // namespace corvalane::library::testing
