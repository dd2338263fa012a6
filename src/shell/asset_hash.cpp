/*
 * Tries seeds in order until every key gets its own slot in a power-of-two table at least twice
 * the key count. Five keys get 16 slots; no keys give one empty slot under seed 0.
 */
#include "shell/asset_hash.hpp"

#include <cstddef>

namespace dovrel::shell {

std::optional<SlotLayout> build_slot_layout(std::span<const std::string_view> keys) {
    std::size_t size = 1;
    while (size < 2 * keys.size())
        size *= 2;
    SlotLayout layout;
    for (std::uint32_t seed = 0; seed < 1'000'000; ++seed) {
        layout.seed = seed;
        layout.slots.assign(size, -1);
        bool separated = true;
        for (std::size_t i = 0; i < keys.size() && separated; ++i) {
            auto& slot = layout.slots[asset_key_hash(seed, keys[i]) & (size - 1)];
            separated = slot < 0;
            slot = static_cast<std::int32_t>(i);
        }
        if (separated)
            return layout;
    }
    return std::nullopt;
}

}  // namespace dovrel::shell
