// corvalane-cmd killed with SIGKILL at random moments while it copies a 50 MB
// track into a crate, or saves the order of a 500-track crate. After every
// kill the library must hold no short track, its order file must be the old
// order or the new one whole, and the next start must leave no temporary file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <random>
#include <thread>

#include "common/json_text.hpp"
#include "common/temporary_file.hpp"
#include "support/process.hpp"
#include "support/temp_home.hpp"

namespace corvalane {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::write_file;

constexpr int kKills = 200;
constexpr int kMostRuns = 2000;  // bounds the loop should the kills keep missing
constexpr std::uintmax_t kTrackSize = 50'000'000;
constexpr int kOrderTracks = 500;

double ms(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

class KillLoop : public ::testing::Test {
 protected:
  std::optional<testing::TempHome> home;
  fs::path library;
  std::mt19937_64 random{std::random_device{}()};

  void make_home(const fs::path& parent) {
    home.emplace(parent);
    library = home->library();
  }

  // Starts `command` and kills it after `delay` unless it has ended by then.
  // True when the kill ended it; `took` is how long the run lasted.
  bool run_and_kill(const std::string& command, const std::string& arguments, Clock::duration delay,
                    Clock::duration* took = nullptr) {
    const auto started = Clock::now();
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork");
    if (child == 0) {
      const int null = ::open("/dev/null", O_RDWR);
      for (int fd : {0, 1, 2}) ::dup2(null, fd);
      ::setenv("HOME", home->path().c_str(), 1);
      ::unsetenv("XDG_DATA_HOME");
      ::execl(CORVALANE_CMD_PATH, CORVALANE_CMD_PATH, command.c_str(), arguments.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    const auto deadline = Clock::now() + delay;
    pid_t ended = 0;
    while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    if (ended == 0) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
    }
    if (took != nullptr) *took = Clock::now() - started;
    if (WIFEXITED(status)) {
      EXPECT_EQ(WEXITSTATUS(status), 0) << command << " failed on its own";
    }
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

  // The median time of a whole run.
  Clock::duration typical_run(const std::string& command, const std::string& arguments,
                              const std::function<void()>& reset) {
    std::vector<Clock::duration> times;
    for (int i = 0; i < 5; ++i) {
      reset();
      const auto start = Clock::now();
      EXPECT_FALSE(run_and_kill(command, arguments, std::chrono::seconds(60)));
      times.push_back(Clock::now() - start);
    }
    std::sort(times.begin(), times.end());
    return times[2];
  }

  // Most of a run is the start of the process; the kills are spread over the
  // command's own work: from a little before a command that does nothing
  // ends to the end of a typical run.
  struct Window {
    Clock::duration from;
    Clock::duration to;
  };
  Window work_window(const std::string& command, const std::string& arguments, const std::function<void()>& reset) {
    const auto idle = typical_run("list_live_tracks", "{}", [] {});
    const auto whole = typical_run(command, arguments, reset);
    return {idle * 8 / 10, std::max(whole, idle + std::chrono::milliseconds(2))};
  }
  // A run that ended before its kill shows the machine got faster (other load
  // went away): later kills fall before such an end, so the loop keeps killing.
  static void narrow(Window& window, Clock::duration ended_after) {
    window.to = std::min(window.to, ended_after * 95 / 100);
    window.from = std::min(window.from, window.to / 2);
  }
  Clock::duration random_delay(const Window& window) {
    return Clock::duration(std::uniform_int_distribution<Clock::rep>(window.from.count(), window.to.count())(random));
  }

  // The next start: a listing, which sweeps what a killed run left.
  Json listing() {
    const auto result = testing::run_process({CORVALANE_CMD_PATH, "list_crates"}, home->path().string());
    EXPECT_EQ(result.status, 0) << result.out;
    return Json::parse(result.out);
  }
  static std::vector<std::string> tracks_of(const Json& crates, const std::string& name) {
    for (const auto& crate : crates) {
      if (crate["name"] == name) return crate["tracks"].get<std::vector<std::string>>();
    }
    return {};
  }
  static bool holds_temporary(const fs::path& folder) {
    return std::any_of(fs::directory_iterator(folder), fs::directory_iterator(), [](const fs::directory_entry& entry) {
      return is_hidden_temporary_name(entry.path().filename().native());
    });
  }
};

TEST_F(KillLoop, ACopyKilledAnywhereLeavesTheWholeTrackOrNone) {
  // In memory when there is room: the loop writes gigabytes, and a killed
  // process leaves the same files on any file system (syncing, which matters
  // only when the power goes, is checked on its own).
  struct statvfs room {};
  const bool in_memory = ::statvfs("/dev/shm", &room) == 0 && room.f_bavail * room.f_frsize > 4 * kTrackSize;
  make_home(in_memory ? fs::path("/dev/shm") : fs::temp_directory_path());
  const fs::path source = library / "Source" / "big.mp3";
  const fs::path copied = library / "Target" / "big.mp3";
  std::string audio(kTrackSize, '\0');
  for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<char>((i * 2654435761U) >> 13);
  write_file(source, audio);
  fs::create_directories(copied.parent_path());
  const std::string arguments = R"({"sourceCrate":"Source","targetCrate":"Target","track":"big.mp3"})";
  const auto reset = [&] { fs::remove(copied); };
  auto window = work_window("copy_track_to_crate", arguments, reset);

  int kills = 0;
  int whole = 0;
  int mid_copy = 0;
  int runs = 0;
  for (; kills < kKills && runs < kMostRuns; ++runs) {
    reset();
    Clock::duration took{};
    if (!run_and_kill("copy_track_to_crate", arguments, random_delay(window), &took)) {
      narrow(window, took);
      continue;
    }
    ++kills;
    if (holds_temporary(copied.parent_path())) ++mid_copy;
    const auto listed = tracks_of(listing(), "Target");
    ASSERT_FALSE(holds_temporary(copied.parent_path())) << "after kill " << kills;
    if (fs::exists(fs::symlink_status(copied))) {
      ++whole;
      ASSERT_EQ(fs::file_size(copied), kTrackSize) << "a short track after kill " << kills;
      ASSERT_EQ(listed, std::vector<std::string>{"big.mp3"});
    } else {
      ASSERT_TRUE(listed.empty());
    }
    if (const fs::path order = copied.parent_path() / ".corvalane-order.json"; fs::exists(order)) {
      ASSERT_TRUE(parse_json_strict(testing::read_file(order)).ok()) << "after kill " << kills;
    }
  }
  EXPECT_EQ(kills, kKills) << "runs: " << runs;
  std::printf(
      "%d kills in %d runs, %.1f to %.1f ms after the start: %d during the copy; the track was whole after %d and "
      "absent after %d\n",
      kills, runs, ms(window.from), ms(window.to), mid_copy, whole, kills - whole);
}

TEST_F(KillLoop, AReorderKilledAnywhereLeavesTheOldOrderOrTheNew) {
  // On disk: syncing the order file widens the moments worth a kill.
  make_home(fs::temp_directory_path());
  const fs::path crate = library / "Big";
  std::vector<std::string> names;
  for (int i = 0; i < kOrderTracks; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "track %03d.mp3", i);
    names.emplace_back(name);
    write_file(crate / name, "");
  }
  const auto arguments_for = [](const std::vector<std::string>& order) {
    Json arguments = {{"crateName", "Big"}, {"tracks", order}};
    return json_text(arguments);
  };
  std::vector<std::string> saved = names;  // a crate without an order file lists byte-wise
  auto window = work_window("reorder_tracks", arguments_for(saved), [] {});

  int kills = 0;
  int changed = 0;
  int mid_write = 0;
  int runs = 0;
  for (; kills < kKills && runs < kMostRuns; ++runs) {
    std::vector<std::string> wanted = saved;
    std::shuffle(wanted.begin(), wanted.end(), random);
    Clock::duration took{};
    if (!run_and_kill("reorder_tracks", arguments_for(wanted), random_delay(window), &took)) {
      narrow(window, took);
      saved = wanted;
      continue;
    }
    ++kills;
    if (holds_temporary(crate)) ++mid_write;
    if (fs::exists(crate / ".corvalane-order.json")) {
      auto order = parse_json_strict(testing::read_file(crate / ".corvalane-order.json"));
      ASSERT_TRUE(order.ok()) << "a damaged order file after kill " << kills << ": " << order.error();
      const auto written = order->get<std::vector<std::string>>();
      ASSERT_TRUE(written == saved || written == wanted) << "neither order after kill " << kills;
      if (written == wanted) {
        ++changed;
        saved = wanted;
      }
    }
    ASSERT_EQ(tracks_of(listing(), "Big"), saved) << "after kill " << kills;
    ASSERT_FALSE(holds_temporary(crate)) << "after kill " << kills;
  }
  EXPECT_EQ(kills, kKills) << "runs: " << runs;
  std::printf(
      "%d kills in %d runs, %.1f to %.1f ms after the start: %d while the new order was being written; it was saved "
      "before %d\n",
      kills, runs, ms(window.from), ms(window.to), mid_write, changed);
}

// An import killed anywhere: the next start finishes it (every file was in)
// or removes exactly what it wrote, so no crate is left that looks complete
// but is not, and a crate it added to is as it was.
TEST_F(KillLoop, AFolderImportKilledAnywhereIsFinishedOrUndoneAtTheNextStart) {
  struct statvfs room {};
  const bool in_memory = ::statvfs("/dev/shm", &room) == 0 && room.f_bavail * room.f_frsize > (std::uint64_t{1} << 30);
  make_home(in_memory ? fs::path("/dev/shm") : fs::temp_directory_path());
  constexpr int kFiles = 30;
  constexpr std::size_t kFileSize = 12'000'000;  // the copying, not the start, fills most of a run
  const fs::path sources = home->path() / "sources" / "Techno";
  std::vector<std::string> names;
  for (int i = 0; i < kFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "track %02d.mp3", i);
    names.emplace_back(name);
    write_file(sources / name, std::string(kFileSize, static_cast<char>('a' + i % 26)));
  }
  const fs::path existing = library / "Existing";
  const std::vector<std::string> existing_order = {"old b.mp3", "old a.mp3"};
  const auto reset = [&] {
    for (const auto& entry : fs::directory_iterator(library)) {
      if (entry.path().filename() != ".corvalane-import-jobs.json") fs::remove_all(entry.path());
    }
    for (const auto& name : existing_order) write_file(existing / name, "old");
    write_file(existing / ".corvalane-order.json", json_text(Json(existing_order)));
  };
  const std::string import_arguments = json_text(Json{{"path", sources.string()}});
  const std::string add_arguments = json_text(Json{{"crateName", "Existing"}, {"paths", {sources.string()}}});
  Window windows[2] = {work_window("import_folder", import_arguments, reset),
                       work_window("add_to_crate", add_arguments, reset)};

  std::vector<std::string> imported_order = existing_order;
  imported_order.insert(imported_order.end(), names.begin(), names.end());
  int kills = 0;
  int runs = 0;
  int cut_short = 0;  // a crate with only some of its tracks and no order, before the next start
  int finished = 0;
  int undone = 0;
  int whole = 0;  // the import had ended before the kill (only its answer was lost)
  for (; kills < kKills && runs < kMostRuns; ++runs) {
    const bool adding = runs % 2 == 1;
    reset();
    Clock::duration took{};
    if (!run_and_kill(adding ? "add_to_crate" : "import_folder", adding ? add_arguments : import_arguments,
                      random_delay(windows[adding ? 1 : 0]), &took)) {
      narrow(windows[adding ? 1 : 0], took);
      continue;
    }
    ++kills;
    // Before the next start: what the kill left in view.
    const fs::path crate = adding ? existing : library / "Techno";
    if (fs::exists(crate)) {
      std::size_t tracks = 0;
      for (const auto& name : names) tracks += fs::exists(crate / name) ? 1 : 0;
      const auto order = parse_json_strict(testing::read_file(crate / ".corvalane-order.json"));
      const bool ordered = order.ok() && order->get<std::vector<std::string>>().size() >= names.size();
      if ((tracks > 0 || !adding) && !(tracks == names.size() && ordered)) ++cut_short;
    }

    const auto next_start = testing::run_process({CORVALANE_CMD_PATH, "list_crates"}, home->path().string());
    ASSERT_EQ(next_start.status, 0) << next_start.out << next_start.err;
    finished += next_start.err.find("finished the import cut short") != std::string::npos ? 1 : 0;
    undone += next_start.err.find("undid the import cut short") != std::string::npos ? 1 : 0;
    const Json crates = Json::parse(next_start.out);

    for (const auto& entry : fs::directory_iterator(library)) {
      const std::string name = entry.path().filename().string();
      ASSERT_FALSE(name.starts_with(".corvalane-new-crate-")) << "an unnamed crate after kill " << kills;
    }
    for (const auto& listed : crates) {
      const std::string name = listed["name"];
      const auto tracks = listed["tracks"].get<std::vector<std::string>>();
      const fs::path folder = library / name;
      ASSERT_FALSE(holds_temporary(folder)) << name << " after kill " << kills;
      for (const auto& file : fs::directory_iterator(folder)) {
        ASSERT_FALSE(file.path().filename().string().starts_with(".corvalane-import-"))
            << "a journal left in " << name << " after kill " << kills;
      }
      if (name == "Existing") {
        ASSERT_TRUE(tracks == existing_order || tracks == imported_order) << "after kill " << kills;
        if (tracks == imported_order) ++whole;
      } else {
        ASSERT_EQ(tracks, names) << "crate " << name << " after kill " << kills;
        ASSERT_TRUE(fs::exists(folder / ".corvalane-order.json")) << name << " after kill " << kills;
        ++whole;
      }
      for (const auto& track : tracks) {
        if (track.starts_with("old")) continue;
        ASSERT_EQ(fs::file_size(folder / track), kFileSize) << "a short track after kill " << kills;
      }
    }
  }
  EXPECT_EQ(kills, kKills) << "runs: " << runs;
  std::printf(
      "%d kills in %d runs (import_folder %.1f to %.1f ms, add_to_crate %.1f to %.1f ms after the start): %d left "
      "a crate cut short; the next start finished %d and undid %d; %d imports were whole, the rest left nothing\n",
      kills, runs, ms(windows[0].from), ms(windows[0].to), ms(windows[1].from), ms(windows[1].to), cut_short, finished,
      undone, whole);
}

}  // namespace
}  // namespace corvalane
