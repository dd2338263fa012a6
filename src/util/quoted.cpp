#include "util/quoted.hpp"

#include <unicode/uchar.h>

namespace dovrel::util {

namespace {

struct Decoded {
    char32_t code_point = 0;
    std::size_t length = 0;  // 0: the bytes at the start are not well-formed UTF-8
};

// Decodes the one well-formed UTF-8 character at the start of `s` (no overlong forms, no
// surrogates, nothing above U+10FFFF).
Decoded decode_utf8(std::string_view s) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const auto cont = [&](std::size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
    const unsigned char lead = b(0);
    if (lead < 0x80)
        return {lead, 1};
    if (lead >= 0xC2 && lead <= 0xDF && cont(1))
        return {static_cast<char32_t>((lead & 0x1F) << 6 | (b(1) & 0x3F)), 2};
    if (lead >= 0xE0 && lead <= 0xEF && cont(1) && cont(2)) {
        if ((lead == 0xE0 && b(1) < 0xA0) || (lead == 0xED && b(1) >= 0xA0))
            return {};
        return {static_cast<char32_t>((lead & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F)), 3};
    }
    if (lead >= 0xF0 && lead <= 0xF4 && cont(1) && cont(2) && cont(3)) {
        if ((lead == 0xF0 && b(1) < 0x90) || (lead == 0xF4 && b(1) >= 0x90))
            return {};
        return {static_cast<char32_t>((lead & 0x07) << 18 | (b(1) & 0x3F) << 12 |
                                      (b(2) & 0x3F) << 6 | (b(3) & 0x3F)),
                4};
    }
    return {};
}

bool is_printable(char32_t c) {
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_UNASSIGNED:
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
            return false;
        case U_SPACE_SEPARATOR:
            return c == U' ';
        default:
            return true;
    }
}

void append_hex(std::string& out, std::uint32_t value, const char* digits) {
    char buffer[8];
    int n = 0;
    do {
        buffer[n++] = digits[value & 0xF];
        value >>= 4;
    } while (value != 0);
    while (n > 0)
        out += buffer[--n];
}

}  // namespace

std::string quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        const Decoded d = decode_utf8(text.substr(i));
        if (d.length == 0) {
            out += "\\x";
            const auto byte = static_cast<unsigned char>(text[i]);
            out += "0123456789ABCDEF"[byte >> 4];
            out += "0123456789ABCDEF"[byte & 0xF];
            ++i;
            continue;
        }
        switch (d.code_point) {
            case U'\0':
                out += "\\0";
                break;
            case U'\t':
                out += "\\t";
                break;
            case U'\r':
                out += "\\r";
                break;
            case U'\n':
                out += "\\n";
                break;
            case U'\\':
                out += "\\\\";
                break;
            case U'"':
                out += "\\\"";
                break;
            case U'\'':
                out += "\\'";
                break;
            default:
                if (u_hasBinaryProperty(static_cast<UChar32>(d.code_point),
                                        UCHAR_GRAPHEME_EXTEND) ||
                    !is_printable(d.code_point)) {
                    out += "\\u{";
                    append_hex(out, d.code_point, "0123456789abcdef");
                    out += '}';
                } else {
                    out.append(text.substr(i, d.length));
                }
        }
        i += d.length;
    }
    out += '"';
    return out;
}

}  // namespace dovrel::util
