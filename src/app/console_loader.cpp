#include "app/console_loader.hpp"

#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "common/sealed_memfd.hpp"
#include "common/unique_fd.hpp"

// The module's bytes, linked into the executable (console_blob.S), so an update
// still replaces one file and the executable never meets a module of another
// version.
extern "C" const char corvalane_console_blob[];
extern "C" const char corvalane_console_blob_end[];

namespace corvalane {
namespace {

using ConsoleEntry = int (*)(int, char**);

Result<ConsoleEntry> open_console_module() {
  const std::string_view bytes(corvalane_console_blob,
                               static_cast<std::size_t>(corvalane_console_blob_end - corvalane_console_blob));
  auto sealed = sealed_memfd(bytes, "corvalane-console");
  if (!sealed) return std::move(sealed).take_error();
  const UniqueFd fd(*sealed);
  // The mapping outlives the descriptor; the module stays for the whole run.
  const std::string path = "/proc/self/fd/" + std::to_string(fd.get());
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) return Error{::dlerror()};
  void* entry = ::dlsym(module, "corvalane_console_run");
  if (entry == nullptr) return Error{"the console module has no entry"};
  return reinterpret_cast<ConsoleEntry>(entry);
}

}  // namespace

int run_console_module(int argc, char** argv) {
  auto entry = open_console_module();
  if (!entry) {
    std::fprintf(stderr, "corvalane: the console could not be loaded: %s\n", entry.error().c_str());
    return 1;
  }
  return (*entry)(argc, argv);
}

}  // namespace corvalane
