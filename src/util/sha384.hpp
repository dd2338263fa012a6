#pragma once
// SHA-384 (FIPS 180-4), computed by OpenSSL's libcrypto: the digest that checksums the
// built-in schema migrations. Plain values, no shared state: callable from any thread; a
// Sha384 object is used by one thread at a time. Throws only std::bad_alloc, when libcrypto
// cannot get the memory for a digest context.

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

struct evp_md_ctx_st;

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
    struct FreeContext {
        void operator()(evp_md_ctx_st* context) const;
    };
    std::unique_ptr<evp_md_ctx_st, FreeContext> context_;
};

// The digest of one whole message.
Sha384Digest sha384(std::string_view bytes);

}  // namespace dovrel::util
