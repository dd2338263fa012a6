/*
 * Builds the double-quoted, escaped form of a text. It decodes the text with read_utf8 and
 * classifies each code point with ICU's general category and Grapheme_Extend property. Printable
 * characters keep their original bytes, and an undecodable byte is escaped alone.
 */
#include "util/quoted.hpp"

#include <unicode/uchar.h>

#include "util/utf8.hpp"

namespace dovrel::util {

namespace {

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

// Digits are produced lowest first and appended in reverse. The do-while makes 0 give "0", and 8
// slots cover any 32-bit value. For 0x200B the buffer holds "b002" and "200b" is appended.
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
        const auto d = read_utf8(text, i);
        // Only the offending byte is escaped: 0xFF gives \xFF, and decoding resumes at the
        // following byte.
        if (!d) {
            out += "\\x";
            const auto byte = static_cast<unsigned char>(text[i]);
            out += "0123456789ABCDEF"[byte >> 4];
            out += "0123456789ABCDEF"[byte & 0xF];
            ++i;
            continue;
        }
        switch (d->code_point) {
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
                // A combining mark such as U+0301 is escaped although printable, since shown bare
                // it would combine with the character before it, even the opening quote.
                if (u_hasBinaryProperty(static_cast<UChar32>(d->code_point),
                                        UCHAR_GRAPHEME_EXTEND) ||
                    !is_printable(d->code_point)) {
                    out += "\\u{";
                    append_hex(out, d->code_point, "0123456789abcdef");
                    out += '}';
                } else {
                    // These are the character's own d->length UTF-8 bytes, copied unchanged.
                    out.append(text.substr(i, d->length));
                }
        }
        i += d->length;
    }
    out += '"';
    return out;
}

}  // namespace dovrel::util
