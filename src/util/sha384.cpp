#include "util/sha384.hpp"

#include <openssl/evp.h>

#include <new>

namespace dovrel::util {

void Sha384::FreeContext::operator()(evp_md_ctx_st* context) const {
    EVP_MD_CTX_free(context);
}

Sha384::Sha384() : context_(EVP_MD_CTX_new()) {
    // SHA-384 is always built into libcrypto, so only a failed allocation can stop this.
    if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha384(), nullptr) != 1)
        throw std::bad_alloc();
}

void Sha384::update(std::string_view bytes) {
    EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size());
}

Sha384Digest Sha384::finish() {
    Sha384Digest digest{};
    unsigned int size = 0;
    EVP_DigestFinal_ex(context_.get(), digest.data(), &size);
    return digest;
}

Sha384Digest sha384(std::string_view bytes) {
    Sha384 hasher;
    hasher.update(bytes);
    return hasher.finish();
}

}  // namespace dovrel::util
