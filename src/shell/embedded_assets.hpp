#pragma once
// EmbeddedAssets: the page files carried inside the program, each stored Brotli-compressed
// in a table generated at build time, and decompressed afresh on every lookup (nothing is
// cached).
//
// The table is constant data; an EmbeddedAssets is a cheap view of it and may be used from
// any thread at once.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace dovrel::shell {

struct StoredAsset {
    std::string_view key;                   // the path from the page's root, e.g. "/index.html"
    std::span<const unsigned char> stored;  // Brotli-compressed bytes
};

// A table as the generator writes it: entries sorted by the bytes of their keys, and the
// slots of their perfect hash (see asset_hash.hpp).
struct AssetTable {
    std::span<const StoredAsset> entries;
    std::span<const std::int32_t> slots;
    std::uint32_t seed = 0;
};

class EmbeddedAssets {
  public:
    explicit EmbeddedAssets(AssetTable table) : table_(table) {}

    // The decompressed bytes of `key` in a new buffer (initial capacity: the stored size);
    // nullopt when the key is not in the table (keys match whole, leading "/" included) or
    // its stored bytes do not decompress.
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;

    // Every entry with its stored bytes, in table order.
    [[nodiscard]] std::span<const StoredAsset> entries() const { return table_.entries; }

  private:
    AssetTable table_;
};

// The files of the built page (ui/dist), generated into the program at build time.
[[nodiscard]] const AssetTable& built_in_page_files();

}  // namespace dovrel::shell
