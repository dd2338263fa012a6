/*
 * Keeps variable-length records end to end in a list of heap blocks, each record a 4-byte length
 * then its bytes. push appends at the newest block's end; front and pop read and advance the
 * oldest block's begin, and a drained block is freed.
 */
#include "util/byte_fifo.hpp"

#include <algorithm>
#include <cstring>

namespace dovrel::util {

std::span<char> ByteFifo::push(std::size_t size) {
    const std::size_t need = sizeof(Length) + size;
    // A record never straddles blocks. When the last block lacks room for the length plus the
    // bytes, a new block is opened: 16384 bytes, or 20004 for push(20000).
    if (blocks_.empty() || blocks_.back().capacity - blocks_.back().end < need) {
        const std::size_t capacity = std::max(kBlockBytes, need);
        blocks_.push_back(Block{std::make_unique_for_overwrite<char[]>(capacity), capacity});
    }
    Block& block = blocks_.back();
    const auto length = static_cast<Length>(size);
    std::memcpy(block.bytes.get() + block.end, &length, sizeof length);
    const std::span<char> room(block.bytes.get() + block.end + sizeof length, size);
    block.end += need;
    ++count_;
    return room;
}

std::span<const char> ByteFifo::front() const {
    const Block& block = blocks_.front();
    Length length = 0;
    // The length is copied out with memcpy because records of any size leave it at an arbitrary,
    // possibly unaligned, offset.
    std::memcpy(&length, block.bytes.get() + block.begin, sizeof length);
    return {block.bytes.get() + block.begin + sizeof length, length};
}

void ByteFifo::pop() {
    Block& block = blocks_.front();
    block.begin += sizeof(Length) + front().size();
    --count_;
    // Freed with its last record, the last block too: an emptied fifo holds nothing.
    if (block.begin == block.end)
        blocks_.pop_front();
}

std::size_t ByteFifo::bytes_held() const {
    // Counts whole capacities, including the taken bytes before begin and the unused room after
    // end.
    std::size_t held = 0;
    for (const Block& block : blocks_)
        held += block.capacity;
    return held;
}

}  // namespace dovrel::util
