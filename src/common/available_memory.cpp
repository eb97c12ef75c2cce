/*
 * Estimates the memory still open to the process as the smallest of several figures: the kernel's
 * MemAvailable, the address-space limit less what is mapped, and the room left in each control
 * group from the process's own up to the root. A source that cannot be read or sets no limit
 * yields kUnknown, the largest 64-bit value, so it drops out of the minimum without special
 * handling.
 */
#include "common/available_memory.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <limits>
#include <string>
#include <string_view>

namespace corvalane {
namespace {

constexpr std::uint64_t kUnknown = std::numeric_limits<std::uint64_t>::max();

// Takes the first run of digits and ignores what surrounds it; text without digits, or a number
// too big for 64 bits, gives kUnknown.
std::uint64_t parse_number(std::string_view text) {
  const auto first = text.find_first_of("0123456789");
  if (first == std::string_view::npos) return kUnknown;
  std::uint64_t value = 0;
  const auto [end, failure] = std::from_chars(text.data() + first, text.data() + text.size(), value);
  return failure == std::errc() ? value : kUnknown;
}

// "MemAvailable:  123456 kB" in /proc/meminfo, "VmSize: …" in /proc/self/status.
std::uint64_t kibibyte_field(const char* file, std::string_view name) {
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with(name)) continue;
    const std::uint64_t kib = parse_number(std::string_view(line).substr(name.size()));
    // kUnknown must skip the multiplication, which would wrap it into a value that no longer
    // equals the marker.
    return kib == kUnknown ? kUnknown : kib * 1024;
  }
  return kUnknown;
}

std::uint64_t file_number(const std::string& path) {
  std::ifstream in(path);
  std::string text;
  if (!std::getline(in, text) || text == "max") return kUnknown;
  return parse_number(text);
}

struct CgroupLayout {
  std::string_view entry;  // the line of /proc/self/cgroup that names the group
  std::string_view mount;
  std::string_view limit_file, usage_file;
};

// cgroup v2 (Debian's default) and the v1 memory controller.
constexpr CgroupLayout kCgroupLayouts[] = {
    {"0::", "/sys/fs/cgroup", "memory.max", "memory.current"},
    {":memory:", "/sys/fs/cgroup/memory", "memory.limit_in_bytes", "memory.usage_in_bytes"},
};

// A memory cap of any control group above this process leaves its limit less
// what the group already uses.
std::uint64_t cgroup_headroom(const CgroupLayout& layout) {
  std::ifstream in("/proc/self/cgroup");
  std::string group;
  for (std::string line; std::getline(in, line);) {
    const auto at = line.find(layout.entry);
    // The v2 entry must open the line, while the v1 entry follows a hierarchy number, as in
    // "5:memory:/app", which leaves "/app" as the group.
    if (at != std::string::npos && (at == 0 || layout.entry.front() == ':'))
      group = line.substr(at + layout.entry.size());
  }
  if (group.empty() || group.front() != '/') return kUnknown;
  std::uint64_t headroom = kUnknown;
  for (;;) {
    const std::string folder = std::string(layout.mount) + (group == "/" ? std::string() : group) + "/";
    const std::uint64_t limit = file_number(folder + std::string(layout.limit_file));
    const std::uint64_t used = file_number(folder + std::string(layout.usage_file));
    // A group at or over its limit counts as 0; the plain unsigned difference would wrap to a huge
    // number.
    if (limit != kUnknown && used != kUnknown) headroom = std::min(headroom, limit > used ? limit - used : 0);
    if (group == "/") break;
    // Steps to the parent: "/a/b" becomes "/a", then "/". Keeping at least one character makes the
    // walk end on "/", where the loop stops.
    group.erase(std::max<std::size_t>(group.rfind('/'), 1));
  }
  return headroom;
}

std::uint64_t address_space_headroom() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kUnknown;
  const std::uint64_t used = kibibyte_field("/proc/self/status", "VmSize:");
  if (used == kUnknown) return kUnknown;
  return limit.rlim_cur > used ? limit.rlim_cur - used : 0;
}

}  // namespace

std::uint64_t available_memory() {
  std::uint64_t available = std::min(kibibyte_field("/proc/meminfo", "MemAvailable:"), address_space_headroom());
  for (const CgroupLayout& layout : kCgroupLayouts) available = std::min(available, cgroup_headroom(layout));
  return available;
}

}  // namespace corvalane
