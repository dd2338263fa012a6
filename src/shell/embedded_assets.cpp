/*
 * Looks a key up in the generated asset table through its perfect hash and Brotli-decodes the
 * matching entry's bytes into a fresh buffer. get turns the key into a slot index, checks that
 * index against the entry count and compares the stored key. Only then does decompress stream the
 * stored bytes through one decoder, in fixed-size chunks.
 */
#include "shell/embedded_assets.hpp"

#include <brotli/decode.h>

#include <memory>

#include "shell/asset_hash.hpp"

namespace dovrel::shell {

namespace {

struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

std::optional<std::vector<std::uint8_t>> decompress(std::span<const unsigned char> stored) {
    const std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder)
        return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(stored.size());
    const std::uint8_t* next_in = stored.data();
    std::size_t available_in = stored.size();
    std::uint8_t chunk[16384];
    for (;;) {
        std::uint8_t* next_out = chunk;
        std::size_t available_out = sizeof chunk;
        const auto result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                          &available_out, &next_out, nullptr);
        // The chunk is appended before the result is checked, because NEEDS_MORE_OUTPUT means it
        // was filled and the next call would overwrite it.
        out.insert(out.end(), chunk, next_out);
        switch (result) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                // Bytes after the end of the stream mean the entry is not one Brotli stream.
                if (available_in != 0)
                    return std::nullopt;
                return out;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                continue;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // truncated
            case BROTLI_DECODER_RESULT_ERROR:
                return std::nullopt;
        }
    }
}

}  // namespace

std::optional<std::vector<std::uint8_t>> EmbeddedAssets::get(std::string_view key) const {
    const std::int32_t index = slot_entry(table_.seed, table_.slots, key);
    if (index < 0 || static_cast<std::size_t>(index) >= table_.entries.size())
        return std::nullopt;
    const StoredAsset& entry = table_.entries[static_cast<std::size_t>(index)];
    // The hash yields some slot for any key, present or not, so only an exact key match proves the
    // hit.
    if (entry.key != key)
        return std::nullopt;
    return decompress(entry.stored);
}

}  // namespace dovrel::shell
