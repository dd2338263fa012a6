#pragma once
// Bytes as lower-case hexadecimal text, as sha384sum prints a digest.

#include <cstdint>
#include <span>
#include <string>

namespace dovrel::testing {

inline std::string hex(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const auto byte : bytes) {
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 0xF]);
    }
    return out;
}

}  // namespace dovrel::testing
