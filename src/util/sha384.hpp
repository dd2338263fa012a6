#pragma once
// SHA-384 (FIPS 180-4): the digest that checksums the built-in schema migrations.
// Plain values, no shared state: callable from any thread; a Sha384 object is used by one
// thread at a time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace dovrel::util {

using Sha384Digest = std::array<std::uint8_t, 48>;

// Incremental hashing: feed the message in any number of pieces, then take the digest once;
// after `finish` the object is spent.
class Sha384 {
  public:
    Sha384();
    void update(std::string_view bytes);
    Sha384Digest finish();

  private:
    void compress(const std::uint8_t* block);

    std::array<std::uint64_t, 8> state_;
    std::array<std::uint8_t, 128> buffer_{};
    std::size_t buffered_ = 0;
    std::uint64_t length_low_ = 0;  // message length in bytes
};

// The digest of one whole message.
Sha384Digest sha384(std::string_view bytes);

}  // namespace dovrel::util
