#include "library/abandoned_files.hpp"

#include "common/temporary_file.hpp"
#include "library/folder_entries.hpp"
#include "library/library_root.hpp"

namespace corvalane::library {
namespace {

// Sweeps `folder`, and one level below it when `descend` is set.
void sweep(const std::filesystem::path& folder, bool descend, bool (*is_temporary)(std::string_view name)) {
  auto entries = folder_entry_names(folder, ReadErrors::skip);
  if (!entries) return;
  for (const std::string& name : *entries) {
    const std::filesystem::path entry = folder / name;
    if (is_temporary(name)) {
      remove_if_abandoned(entry);
    } else if (descend && is_folder(entry)) {
      sweep(entry, false, is_temporary);
    }
  }
}

}  // namespace

void remove_abandoned_temporaries() {
  auto root_folder = root();
  if (!root_folder) return;
  // Every folder, hidden and reserved ones and linked crates included: a copy
  // may have been cut short in any of them.
  sweep(*root_folder, true, is_hidden_temporary_name);
}

void remove_abandoned_temporaries(const std::filesystem::path& folder, bool (*is_temporary)(std::string_view name)) {
  sweep(folder, false, is_temporary);
}

}  // namespace corvalane::library
