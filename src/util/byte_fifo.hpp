#pragma once
// ByteFifo: records of bytes, first in first out, laid end to end in blocks.
//
// A burst queues a record for each of many thousands of files (a path and a time). Made one
// heap allocation each, those records are scattered over the heap among everything else the
// program allocates meanwhile, often by another thread than the one that frees them; once the
// burst is over, the few allocations that outlive it keep whole pages of it from going back
// to the system. Here the records share blocks of kBlockBytes (a longer record gets a block of
// its own), and a block is freed as soon as its last record is taken: what a queue held goes
// back in whole blocks, and an emptied queue holds no memory at all.
//
//   push(size)   room for a new last record of `size` bytes, to be filled before the next call
//   front()      the oldest record's bytes; valid until it is popped (a push moves nothing)
//   pop()        drops the oldest record
//
// Threading contract: none of its own; the owner guards it.

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <span>

namespace dovrel::util {

class ByteFifo {
  public:
    static constexpr std::size_t kBlockBytes = 16 * 1024;

    ByteFifo() = default;
    ByteFifo(ByteFifo&&) noexcept = default;
    ByteFifo& operator=(ByteFifo&&) noexcept = default;

    // A record is shorter than 4 GiB.
    [[nodiscard]] std::span<char> push(std::size_t size);
    // Not empty.
    [[nodiscard]] std::span<const char> front() const;
    // Not empty.
    void pop();

    [[nodiscard]] bool empty() const { return count_ == 0; }
    [[nodiscard]] std::size_t size() const { return count_; }
    // The bytes of the blocks held, taken or not.
    [[nodiscard]] std::size_t bytes_held() const;

  private:
    using Length = std::uint32_t;  // before each record's bytes
    struct Block {
        std::unique_ptr<char[]> bytes;
        std::size_t capacity = 0;
        std::size_t begin = 0;  // the first record not taken yet
        std::size_t end = 0;    // after the last record
    };

    std::list<Block> blocks_;  // oldest first; an empty list holds no memory
    std::size_t count_ = 0;
};

}  // namespace dovrel::util
