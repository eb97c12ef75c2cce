#include "assets/asset_table.hpp"

#include <brotli/decode.h>

extern "C" const unsigned char corvalane_assets_blob[];

namespace corvalane::assets {

std::span<const AssetEntry> entries() { return {kAssetEntries, kAssetEntryCount}; }

std::string_view stored_bytes(const AssetEntry& entry) {
  return {reinterpret_cast<const char*>(corvalane_assets_blob) + entry.offset, entry.stored};
}

const AssetEntry* find(std::string_view path) {
  for (const auto& entry : entries()) {
    if (path == entry.path) return &entry;
  }
  return nullptr;
}

std::optional<std::string> decompress(const AssetEntry& entry) {
  std::string out(entry.served, '\0');
  std::size_t size = out.size();
  const auto stored = stored_bytes(entry);
  const auto result = BrotliDecoderDecompress(stored.size(), reinterpret_cast<const std::uint8_t*>(stored.data()),
                                              &size, reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != entry.served) return std::nullopt;
  return out;
}

}  // namespace corvalane::assets
