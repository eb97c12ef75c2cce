#include "web_extension/caged_array_buffer.hpp"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>

namespace corvalane::web_extension {
namespace {

// Gigacage's page allocator, exported by libjavascriptcoregtk but not part of
// its public API (bmalloc/Gigacage.h): the same calls the engine uses for
// large caged memory. Their absence only costs the copy.
using AllocatePages = void* (*)(int kind, std::size_t size);
using FreePages = void (*)(int kind, void* base, std::size_t size);
using CageBase = void* (*)(int kind);
using CageSize = std::size_t (*)(int kind);
constexpr char kAllocatePages[] = "_ZN8Gigacage29tryAllocateZeroedVirtualPagesENS_4KindEm";
constexpr char kFreePages[] = "_ZN8Gigacage16freeVirtualPagesENS_4KindEPvm";
constexpr char kCageBase[] = "_ZN8Gigacage9allocBaseENS_4KindE";
constexpr char kCageSize[] = "_ZN8Gigacage4sizeENS_4KindE";
// Gigacage::Primitive (bmalloc/GigacageKind.h). Checked at run time against
// a buffer the engine allocated itself, since the enum is not public.
constexpr int kPrimitive = 0;
// Probe size: large enough that the engine allocates it from the cage's
// general heap rather than inline in a cell.
constexpr std::size_t kProbeBytes = std::size_t{64} * 1024;

struct Cage {
  AllocatePages allocate = nullptr;
  FreePages release = nullptr;
  std::uintptr_t begin = 0;
  std::uintptr_t end = 0;

  bool holds(const void* base, std::size_t size) const {
    const auto at = reinterpret_cast<std::uintptr_t>(base);
    return at >= begin && at <= end && size <= end - at;
  }
};

// One caged range handed to an ArrayBuffer.
struct Region {
  FreePages release;
  void* base;
  std::size_t size;
};

bool usable = true;  // false once the cage proved unusable in this process

// Looks the functions up and checks them against a buffer the engine made.
const Cage* find_cage(JSCContext* context) {
  static Cage cage;
  static bool looked = false;
  if (looked) return usable ? &cage : nullptr;
  looked = true;
  usable = false;
  cage.allocate = reinterpret_cast<AllocatePages>(dlsym(RTLD_DEFAULT, kAllocatePages));
  cage.release = reinterpret_cast<FreePages>(dlsym(RTLD_DEFAULT, kFreePages));
  auto base = reinterpret_cast<CageBase>(dlsym(RTLD_DEFAULT, kCageBase));
  auto size = reinterpret_cast<CageSize>(dlsym(RTLD_DEFAULT, kCageSize));
  if (cage.allocate == nullptr || cage.release == nullptr || base == nullptr || size == nullptr) return nullptr;
  cage.begin = reinterpret_cast<std::uintptr_t>(base(kPrimitive));
  cage.end = cage.begin + size(kPrimitive);
  if (cage.begin == 0 || cage.end <= cage.begin) return nullptr;

  JSCValue* probe = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, kProbeBytes);
  if (probe == nullptr) return nullptr;
  JSCValue* buffer = jsc_value_typed_array_get_buffer(probe);
  gsize probe_size = 0;
  const void* data = buffer != nullptr ? jsc_value_array_buffer_get_data(buffer, &probe_size) : nullptr;
  usable = data != nullptr && cage.holds(data, probe_size);
  if (buffer != nullptr) g_object_unref(buffer);
  g_object_unref(probe);
  if (!usable) std::fprintf(stderr, "[web-extension] the engine's cage is not where expected: answers are copied\n");
  return usable ? &cage : nullptr;
}

// Runs when the engine frees the buffer, possibly on a collector thread: only
// system calls and the allocator's own free, which is what the engine itself
// calls there for its buffers.
void release_region(gpointer data) {
  auto* region = static_cast<Region*>(data);
  // Back to anonymous zero pages, as the allocator handed them out, before
  // the range returns to it. If that fails the range is leaked, never reused.
  void* reset = ::mmap(region->base, region->size, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_NORESERVE, -1, 0);
  if (reset == region->base) region->release(kPrimitive, region->base, region->size);
  delete region;
}

// Puts the file over a range the allocator gave us. Read-only first so that
// MAP_POPULATE maps the file's own pages (a populated writable private
// mapping would copy them all); writes later copy one page at a time.
bool map_over(void* base, std::size_t size, int fd) {
  if (::mmap(base, size, PROT_READ, MAP_PRIVATE | MAP_FIXED | MAP_POPULATE, fd, 0) != base) return false;
  return ::mprotect(base, size, PROT_READ | PROT_WRITE) == 0;
}

}  // namespace

JSCValue* caged_array_buffer(JSCContext* context, int fd, std::uint64_t length) {
  if (length == 0 || !usable) return nullptr;
  const Cage* cage = find_cage(context);
  if (cage == nullptr) return nullptr;
  const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t size = (length + page - 1) / page * page;
  void* base = cage->allocate(kPrimitive, size);
  if (base == nullptr) return nullptr;
  if (!cage->holds(base, size)) {
    // Not ours to free (the allocator refuses uncaged pointers by aborting).
    usable = false;
    return nullptr;
  }
  auto* region = new Region{cage->release, base, size};
  // The file ends within the last page, so no page of the range lies wholly
  // past it (which would fault with SIGBUS).
  if (!map_over(base, size, fd)) {
    release_region(region);
    return nullptr;
  }
  // On failure the engine has already called release_region.
  return jsc_value_new_array_buffer(context, base, length, release_region, region);
}

}  // namespace corvalane::web_extension
