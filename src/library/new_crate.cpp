/*
 * Claims a crate name by attempting the operation itself, mkdir or a rename that refuses to
 * replace, instead of looking first whether the name is free. That leaves no gap in which someone
 * else could take it.
 */
#include "library/new_crate.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "common/remove_tree.hpp"
#include "common/system_error.hpp"
#include "common/temporary_file.hpp"

namespace corvalane::library {
namespace {

// Far more suffixes than anyone makes by hand; a bound keeps a folder that
// cannot be created for some other reason from looping for ever.
constexpr int kMaxSuffix = 100000;

}  // namespace

Result<NewCrate> create_new_crate(const std::filesystem::path& root, std::string_view name, CrateNaming naming) {
  for (int suffix = 0; suffix <= kMaxSuffix; ++suffix) {
    std::string candidate(name);
    // With next_free and "House" taken, the second round tries "House-1".
    if (suffix > 0) candidate += "-" + std::to_string(suffix);
    std::filesystem::path folder = root / candidate;
    if (::mkdir(folder.c_str(), 0777) == 0) return NewCrate{std::move(candidate), std::move(folder)};
    const int failure = errno;
    // Only a taken name is worth another suffix; any other failure would repeat for each one.
    if (failure != EEXIST || naming == CrateNaming::exact) return system_error(failure);
  }
  return system_error(EEXIST);
}

Result<NewCrate> place_new_crate(const std::filesystem::path& root, const std::filesystem::path& prepared,
                                 std::string_view name, CrateNaming naming) {
  for (int suffix = 0; suffix <= kMaxSuffix; ++suffix) {
    std::string candidate(name);
    if (suffix > 0) candidate += "-" + std::to_string(suffix);
    std::filesystem::path folder = root / candidate;
    // A refused rename leaves the prepared folder where it was, so the next round can offer it
    // under another name.
    const int failure = rename_no_replace(prepared, folder);
    if (failure == 0) return NewCrate{std::move(candidate), std::move(folder)};
    if (failure != EEXIST || naming == CrateNaming::exact) return system_error(failure);
  }
  return system_error(EEXIST);
}

// Pass only a crate whose creation succeeded, since everything in the folder is removed.
void remove_new_crate(const NewCrate& crate) { remove_tree(crate.folder); }

}  // namespace corvalane::library
