#include "util/utf8.hpp"

namespace dovrel::util {
namespace {

// The length of the well-formed sequence at `i`, or of the maximal ill-formed prefix there
// (at least 1) as a negative number; the code point of a well-formed one in `code_point`.
std::ptrdiff_t sequence_at(std::string_view s, std::size_t i, char32_t& code_point) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        code_point = lead;
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code_point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code_point = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0;  // no overlong forms
        if (lead == 0xED)
            high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code_point = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;  // nothing above U+10FFFF
    } else {
        return -1;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (i + k >= s.size())
            return -static_cast<std::ptrdiff_t>(k);
        const unsigned char c = byte(i + k);
        const bool fits = k == 1 ? (c >= low && c <= high) : (c >= 0x80 && c <= 0xBF);
        if (!fits)
            return -static_cast<std::ptrdiff_t>(k);
        code_point = (code_point << 6) | (c & 0x3F);
    }
    return static_cast<std::ptrdiff_t>(length);
}

// The length of the maximal ill-formed prefix at `at` (at least 1) when the bytes there are
// not a well-formed sequence, else 0: what the recommended practice replaces by one U+FFFD.
std::size_t ill_formed_length(std::string_view bytes, std::size_t at) {
    char32_t ignored = 0;
    const auto n = sequence_at(bytes, at, ignored);
    return n < 0 ? static_cast<std::size_t>(-n) : 0;
}

}  // namespace

std::optional<Utf8Sequence> read_utf8(std::string_view bytes, std::size_t at) {
    if (at >= bytes.size())
        return std::nullopt;
    char32_t code_point = 0;
    const auto n = sequence_at(bytes, at, code_point);
    if (n < 0)
        return std::nullopt;
    return Utf8Sequence{code_point, static_cast<std::size_t>(n)};
}

void append_utf8(char32_t code_point, std::string& out) {
    if (code_point < 0x80) {
        out.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else if (code_point < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
}

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const auto sequence = read_utf8(bytes, i);
        if (!sequence)
            return false;
        i += sequence->length;
    }
    return true;
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        if (const auto sequence = read_utf8(bytes, i)) {
            out.append(bytes.substr(i, sequence->length));
            i += sequence->length;
        } else {
            out += "\xEF\xBF\xBD";
            i += ill_formed_length(bytes, i);
        }
    }
    return out;
}

}  // namespace dovrel::util
