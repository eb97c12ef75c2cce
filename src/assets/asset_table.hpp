// The page's files, stored compressed in the executable and served by path.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvalane::assets {

struct AssetEntry {
  const char* path;  // absolute, as the page asks for it
  std::size_t offset;
  std::size_t stored;  // Brotli stream length
  std::size_t served;  // length after decompression
  const char* mime;
};

extern const AssetEntry kAssetEntries[];
extern const std::size_t kAssetEntryCount;

std::span<const AssetEntry> entries();

// The compressed bytes of an entry, referenced in place.
std::string_view stored_bytes(const AssetEntry& entry);

const AssetEntry* find(std::string_view path);

// The decompressed file, or nothing when the stream is damaged.
std::optional<std::string> decompress(const AssetEntry& entry);

}  // namespace corvalane::assets
