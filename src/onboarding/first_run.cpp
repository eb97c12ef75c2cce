#include "onboarding/first_run.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <optional>

#include "common/system_error.hpp"
#include "common/utf8.hpp"
#include "library/file_moves.hpp"
#include "library/folder_entries.hpp"
#include "library/library_root.hpp"
#include "library/names.hpp"
#include "library/new_crate.hpp"
#include "library/order_file.hpp"
#include "onboarding/learn_bundle.hpp"
#include "onboarding/onboarding_state.hpp"
#include "onboarding/seed_analysis.hpp"

namespace corvalane::onboarding {
namespace {

// A crate of the user's: a folder the listing would show. A failed listing
// counts as an empty library.
bool has_user_crate(const std::filesystem::path& root) {
  auto entries = library::folder_entry_names(root, library::ReadErrors::skip);
  if (!entries) return false;
  for (const std::string& entry : *entries) {
    const std::string name = lossy_utf8(entry);
    if (name.starts_with('.') || library::is_reserved_crate_name(name)) continue;
    if (library::is_folder(root / entry)) return true;
  }
  return false;
}

// Copies the bundle's tracks into the new crate and writes its order file.
Status fill_learn_crate(const AppHandle& app, const LearnBundle& learn, const std::filesystem::path& source,
                        const std::filesystem::path& crate) {
  std::vector<std::string> order;
  for (const LearnTrack& track : learn.tracks) {
    auto file = library::safe_name(track.file);
    if (!file) return std::move(file).take_error();
    if (const int failure = library::copy_into_new_file(source / *file, crate / *file); failure != 0) {
      return Error{"Couldn't add " + *file + ": " + system_error_text(failure)};
    }
    seed_cached_analysis(app, crate / *file, track.analysis);
    order.push_back(std::move(*file));
  }
  (void)library::copy_into_new_file(source / "CREDITS.txt", crate / "CREDITS.txt");
  return library::write_order_file(crate, order);
}

// The learning crate's name, or the text of the failure. A crate this run
// made is removed again when filling it fails; a folder that was already
// there (a "Live Crate" of the bundle's naming, one made meanwhile) fails
// the build and is left as it is.
Result<std::string> build_learn_crate(const AppHandle& app, const std::filesystem::path& root) {
  auto learn = bundle(app);
  if (!learn) return std::move(learn).take_error();
  const std::filesystem::path source = learn_dir(app);
  auto name = library::safe_name(learn->crate);
  if (!name) return name;
  auto crate = library::create_new_crate(root, *name, library::CrateNaming::exact);
  if (!crate) return std::move(crate).take_error();
  if (auto filled = fill_learn_crate(app, *learn, source, crate->folder); !filled) {
    library::remove_new_crate(*crate);
    return std::move(filled).take_error();
  }
  return crate->name;
}

void save(const AppHandle& app, const Onboarding& state) {
  if (auto written = write_state(app, state); !written) {
    std::fprintf(stderr, "[onboarding] couldn't save state: %s\n", written.error().c_str());
  }
}

}  // namespace

void first_run(const AppHandle& app) {
  struct stat info {};
  if (::stat(state_path(app).c_str(), &info) == 0) return;  // once per data folder

  auto root_folder = root();
  if (!root_folder || has_user_crate(*root_folder)) {
    save(app, {"skipped", std::nullopt});
    return;
  }
  auto crate = build_learn_crate(app, *root_folder);
  if (!crate) {
    std::fprintf(stderr, "[onboarding] Learn crate failed: %s\n", crate.error().c_str());
    // The guide still runs, with "a track" for the learning tracks.
    save(app, {"pending", std::nullopt});
    return;
  }
  save(app, {"pending", std::move(*crate)});
}

}  // namespace corvalane::onboarding
