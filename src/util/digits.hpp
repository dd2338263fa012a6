#pragma once
// Digit tests of the text readers. Pure, any thread.

namespace dovrel::util {

// True for the ASCII digits 0-9 only (never a locale's or another script's digits); `c` is
// a byte as unsigned char or -1 for the end of a text.
constexpr bool is_digit(int c) {
    return c >= '0' && c <= '9';
}

// The value of one hexadecimal digit of either case, or -1 for any other character.
constexpr int hex_digit_value(char c) {
    if (is_digit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace dovrel::util
