/*
 * Checks that a byte string is well-formed UTF-8 by walking it one sequence at a time. The first
 * byte fixes the length of the sequence and the range allowed for its second byte.
 */
#include "model/utf8.hpp"

#include <cstddef>

namespace dovrel::model {

bool is_valid_utf8(std::string_view bytes) {
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const auto b0 = static_cast<unsigned char>(bytes[i]);
        if (b0 < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        // The allowed range of the second byte narrows for the first byte values whose
        // sequences would otherwise be overlong, surrogates or above U+10FFFF.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        // 0xC0 and 0xC1 fall to the rejecting branch because they could only start overlong
        // two-byte forms. Stray continuation bytes (0x80..0xBF) and 0xF5..0xFF are rejected there
        // as well.
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            length = 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            length = 3;
            // E0 80 80 would be an overlong form of U+0000, so after E0 the second byte must be at
            // least 0xA0.
            if (b0 == 0xE0)
                low = 0xA0;
            // ED A0 80 would encode U+D800, a surrogate, so after ED the second byte is capped at
            // 0x9F.
            if (b0 == 0xED)
                high = 0x9F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            length = 4;
            if (b0 == 0xF0)
                low = 0x90;
            // F4 90 80 80 would be U+110000, so after F4 the second byte is capped at 0x8F.
            if (b0 == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        // A sequence cut short by the end of the input is rejected before any of its bytes are
        // read.
        if (n - i < length)
            return false;
        const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
        if (b1 < low || b1 > high)
            return false;
        for (std::size_t k = 2; k < length; ++k) {
            const auto b = static_cast<unsigned char>(bytes[i + k]);
            if (b < 0x80 || b > 0xBF)
                return false;
        }
        i += length;
    }
    return true;
}

}  // namespace dovrel::model
