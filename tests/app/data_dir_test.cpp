// The application data folder is found from the home folder, never from a
// folder every user can write.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>

#include "app/app_handle.hpp"
#include "support/temp_home.hpp"

namespace corvalane {
namespace {

// The test that uses this id skips itself if the machine's user database happens to know it.
constexpr uid_t kUserWithoutEntry = 54321;

// Restores HOME and XDG_DATA_HOME as they were.
class SavedEnvironment {
 public:
  SavedEnvironment() {
    for (const char* name : {"HOME", "XDG_DATA_HOME"}) {
      const char* value = std::getenv(name);
      // The value is copied, since a later setenv or unsetenv may invalidate what getenv returned.
      // An unset variable is kept as nullopt, apart from one set to the empty string.
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  SavedEnvironment(const SavedEnvironment&) = delete;
  SavedEnvironment& operator=(const SavedEnvironment&) = delete;
  ~SavedEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name, value->c_str(), 1);
      } else {
        ::unsetenv(name);
      }
    }
  }

 private:
  // The names point to string literals, so the pointers stay valid until the destructor uses them.
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST(DataDir, WithoutHomeTheUserDatabaseGivesIt) {
  const SavedEnvironment saved;
  ::unsetenv("XDG_DATA_HOME");
  const passwd* user = ::getpwuid(::getuid());
  ASSERT_NE(user, nullptr);
  const std::filesystem::path expected = std::filesystem::path(user->pw_dir) / ".local/share/audio.corvalane.desktop";
  // Null means HOME is unset. An empty HOME must lead to the same folder, not to a relative path.
  for (const char* home : {static_cast<const char*>(nullptr), ""}) {
    if (home == nullptr) {
      ::unsetenv("HOME");
    } else {
      ::setenv("HOME", home, 1);
    }
    auto folder = default_data_dir();
    ASSERT_TRUE(folder.ok()) << folder.error();
    EXPECT_EQ(*folder, expected);
  }
}

// A user without a home anywhere: the console stops at once with a clear
// text, before it creates any folder.
TEST(DataDir, WithNoHomeAtAllTheConsoleDoesNotStart) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as a user without an entry";
  if (::getpwuid(kUserWithoutEntry) != nullptr) GTEST_SKIP() << "uid " << kUserWithoutEntry << " has an entry";
  testing::TempHome scratch;  // the working folder: anything created would show here
  // Any user may write here, so the child could create files if it tried. Without this the empty
  // folder at the end would prove nothing.
  ASSERT_EQ(::chmod(scratch.path().c_str(), 0777), 0);
  int err_pipe[2];
  ASSERT_EQ(::pipe(err_pipe), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(err_pipe[1], 2);
    ::close(err_pipe[0]);
    ::close(err_pipe[1]);
    // The order matters: once setuid has given up root, setgid would be refused. Exit codes 125
    // and 127 keep a failed set-up or launch apart from the console's own status 1.
    if (::chdir(scratch.path().c_str()) != 0 || ::setgid(kUserWithoutEntry) != 0 || ::setuid(kUserWithoutEntry) != 0) {
      ::_exit(125);
    }
    for (const char* name : {"HOME", "XDG_DATA_HOME", "DISPLAY", "WAYLAND_DISPLAY"}) ::unsetenv(name);
    ::execl(CORVALANE_APP_PATH, CORVALANE_APP_PATH, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(err_pipe[1]);
  std::string err;
  char buffer[4096];
  // Reads until the child has closed its end, which works because the parent has closed its own
  // copy of the write end. Reading before waitpid keeps the child from blocking on a full pipe.
  for (ssize_t got; (got = ::read(err_pipe[0], buffer, sizeof buffer)) > 0;) err.append(buffer, got);
  ::close(err_pipe[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(err,
            "corvalane: No home folder for the application data: HOME is not set and the user database has none\n");
  EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
}

}  // namespace
}  // namespace corvalane
