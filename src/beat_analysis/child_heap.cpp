#include "beat_analysis/child_heap.hpp"

#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace corvalane::beat_analysis {

void prepare_child_heap(std::size_t reserve) {
  // Blocks above the mapping threshold would each be a fresh mapping, given
  // back when freed and faulted in again by the next one.
  if (mallopt(M_MMAP_MAX, 0) == 0) return;
  (void)mallopt(M_TRIM_THRESHOLD, INT32_MAX);
  (void)mallopt(M_ARENA_MAX, 1);  // the engine's worker threads share the main heap
  // Under an address-space limit the reserve would count against what
  // decoding sees as free (it is free, but for the heap alone): skip it.
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY) return;
  void* block = std::malloc(reserve);
  if (block == nullptr) return;
  // Untouched yet: advise the whole pages inside the block, then hand it back
  // to the heap, which keeps it.
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t lead = (page - reinterpret_cast<std::uintptr_t>(block) % page) % page;
  const std::size_t length = reserve > lead ? (reserve - lead) / page * page : 0;
  if (length > 0) (void)::madvise(static_cast<char*>(block) + lead, length, MADV_HUGEPAGE);
  std::free(block);
}

}  // namespace corvalane::beat_analysis
