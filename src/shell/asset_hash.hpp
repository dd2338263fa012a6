#pragma once
// The perfect hash of the page-file table: the build-time generator picks a seed under which
// every key of the table lands in a slot of its own, and the program finds a key with one
// hash and one whole-key comparison. Pure functions, any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace dovrel::shell {

// FNV-1a over the key's bytes, started from a basis mixed with the seed.
constexpr std::uint32_t asset_key_hash(std::uint32_t seed, std::string_view key) {
    std::uint32_t h = 2166136261u ^ (seed * 0x9e3779b9u);
    for (const char c : key) {
        h ^= static_cast<unsigned char>(c);
        h *= 16777619u;
    }
    // Final avalanche, so that keys that differ only at the end spread over the low bits.
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    return h;
}

struct SlotLayout {
    std::uint32_t seed = 0;
    // slots.size() is a power of two; each holds the index of the entry whose key hashes
    // there, or -1.
    std::vector<std::int32_t> slots;
};

// A layout for `keys` (distinct) with at least twice as many slots as keys; nullopt only if
// no seed in a large range separates them (which would mean repeated keys).
[[nodiscard]] std::optional<SlotLayout> build_slot_layout(std::span<const std::string_view> keys);

// The entry index for `key` under `layout`-style slots, before the whole-key comparison;
// -1 for an empty slot.
constexpr std::int32_t slot_entry(std::uint32_t seed, std::span<const std::int32_t> slots,
                                  std::string_view key) {
    if (slots.empty())
        return -1;
    return slots[asset_key_hash(seed, key) & (slots.size() - 1)];
}

}  // namespace dovrel::shell
