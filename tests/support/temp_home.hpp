// A fresh HOME for one test: the library root then lies inside it.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace corvalane::testing {

// Creates a uniquely named directory, points HOME at it for the object's lifetime, then restores
// the former HOME and deletes the tree. HOME belongs to the whole process, so objects that overlap
// must end in reverse order of creation, as nested scopes do. The free functions write and read
// whole files as raw bytes.
class TempHome {
 public:
  explicit TempHome(const std::filesystem::path& parent = std::filesystem::temp_directory_path()) {
    // mkdtemp replaces the six X characters in place, so it needs a writable string.
    std::string pattern = (parent / "corvalane-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    // An unset HOME leaves this empty, and the destructor then unsets it again.
    if (const char* old = std::getenv("HOME")) previous_ = old;
    ::setenv("HOME", path_.c_str(), 1);
  }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;
  ~TempHome() {
    if (previous_) {
      ::setenv("HOME", previous_->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
    // Give back any permissions a test took away, then remove everything.
    std::error_code ignored;
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
      // The iterator enters a directory only on the next increment, so the mode is restored in
      // time. Symlinks are skipped because chmod would follow them out of the tree.
      if (it->is_directory(ignored) && !it->is_symlink(ignored)) ::chmod(it->path().c_str(), 0755);
    }
    std::filesystem::remove_all(path_, ignored);
  }

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path library() const { return path_ / "Music" / "Corvalane Crates"; }

 private:
  std::filesystem::path path_;
  std::optional<std::string> previous_;
};

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace corvalane::testing
