/*
 * Parses UUIDs from four text forms, writes them in lower-case hyphenated form, and makes random
 * version-4 ids. parse_uuid chooses a form by the total length of the text and reads the digits.
 * Only when that fails does explain_failure scan the text again, to describe the first problem it
 * finds. new_uuid_v4 takes its bytes from getrandom, falls back to /dev/urandom, and aborts rather
 * than return an id that is not fully random.
 */
#include "model/uuid.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "util/digits.hpp"
#include "util/utf8.hpp"

namespace dovrel::model {

namespace {

constexpr std::string_view kUrnPrefix = "urn:uuid:";
constexpr char kHexDigits[] = "0123456789abcdef";

// Reads 32 hex digits into the 16 bytes; false on any other character.
bool read_digits(std::string_view digits, Uuid& out) {
    // Reads exactly 32 characters. Callers ensure the view has at least that many.
    for (std::size_t i = 0; i < 16; ++i) {
        const int hi = util::hex_digit_value(digits[2 * i]);
        const int lo = util::hex_digit_value(digits[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out.bytes[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return true;
}

bool read_simple(std::string_view text, Uuid& out) {
    return text.size() == 32 && read_digits(text, out);
}

bool read_hyphenated(std::string_view text, Uuid& out) {
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' ||
        text[23] != '-')
        return false;
    // The positions of the four hyphens are already checked. A hyphen anywhere else leaves fewer
    // than 32 digits, and the size check then rejects the text.
    std::string digits;
    digits.reserve(32);
    for (char c : text)
        if (c != '-')
            digits += c;
    return digits.size() == 32 && read_digits(digits, out);
}

// The explanation for a text that none of the four forms accepted.
std::string explain_failure(std::string_view text) {
    std::string_view body = text;
    std::size_t offset = 0;
    bool simple = false;
    // The braces are stripped only when both ends have them. Text with neither braces nor the URN
    // prefix is treated as the bare form.
    if (text.size() >= 2 && text.front() == '{' && text.back() == '}') {
        body = text.substr(1, text.size() - 2);
        offset = 1;
    } else if (text.starts_with(kUrnPrefix)) {
        body = text.substr(kUrnPrefix.size());
        offset = kUrnPrefix.size();
    } else {
        simple = true;
    }

    std::size_t hyphens = 0;
    std::size_t hyphen_at[4] = {};
    // Reports the first character that is neither a hex digit nor a hyphen, with a 1-based
    // position in the whole text. Example: in "{x...}" the x is reported at 2, because the offset
    // counts the stripped brace.
    for (std::size_t i = 0; i < body.size();) {
        const char c = body[i];
        if (c == '-') {
            // Hyphens past the fourth are counted but their positions are not kept. A count other
            // than four returns before the positions are used.
            if (hyphens < 4)
                hyphen_at[hyphens] = i;
            ++hyphens;
            ++i;
            continue;
        }
        if (util::hex_digit_value(c) >= 0) {
            ++i;
            continue;
        }
        // A byte that starts no well-formed UTF-8 character is shown as U+FFFD, since
        // the message itself must stay valid text.
        const auto sequence = util::read_utf8(body, i);
        const std::string found =
            sequence ? std::string(body.substr(i, sequence->length)) : "\xEF\xBF\xBD";
        return "invalid character: expected an optional prefix of `urn:uuid:` followed by "
               "[0-9a-fA-F-], found `" +
               found + "` at " + std::to_string(offset + i + 1);
    }

    // Only the bare form without hyphens gets the length message. Example: "abcd" gives "found 4".
    // A braced text with no hyphens gets "found 1" as its group count instead.
    if (hyphens == 0 && simple)
        return "invalid length: expected length 32 for simple format, found " +
               std::to_string(text.size());
    if (hyphens != 4)
        return "invalid group count: expected 5, found " + std::to_string(hyphens + 1);

    // Groups are checked in order, and the first wrong one is reported with a 0-based index.
    // Example: "1234-..." reports group 0, expected 8, found 4.
    constexpr std::size_t kGroupLength[5] = {8, 4, 4, 4, 12};
    std::size_t start = 0;
    for (std::size_t group = 0; group < 5; ++group) {
        const std::size_t end = group < 4 ? hyphen_at[group] : body.size();
        const std::size_t length = end - start;
        if (length != kGroupLength[group])
            return "invalid group length in group " + std::to_string(group) + ": expected " +
                   std::to_string(kGroupLength[group]) + ", found " + std::to_string(length);
        start = end + 1;
    }
    // Unreachable: four hyphens and five groups of the standard lengths make a valid form
    // of length 36, which the caller has already read. Kept as a safe answer all the same.
    return "invalid group count: expected 5, found " + std::to_string(hyphens + 1);
}

void fill_random(std::uint8_t* out, std::size_t size) {
    std::size_t done = 0;
    // getrandom may return fewer bytes than asked for, so the loop asks again for the rest. A call
    // interrupted by a signal is retried. Any other error, or a return of zero, leaves the loop
    // for the fallback.
    while (done < size) {
        const ssize_t got = getrandom(out + done, size - done, 0);
        if (got > 0) {
            done += static_cast<std::size_t>(got);
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        break;
    }
    if (done == size)
        return;
    // Kernels without getrandom(2) still have the device.
    std::ifstream device("/dev/urandom", std::ios::binary);
    // The fallback reads only the bytes still missing, after `done`.
    if (device.read(reinterpret_cast<char*>(out + done), static_cast<std::streamsize>(size - done)))
        return;
    // A predictable id could replace another folder's row; never hand one out.
    std::abort();
}

}  // namespace

std::expected<Uuid, std::string> parse_uuid(std::string_view text) {
    Uuid id;
    bool ok = false;
    // The length alone selects the form: 32 bare digits, 36 hyphenated, 38 in braces, or 45, which
    // is the 9-character URN prefix plus 36.
    switch (text.size()) {
        case 32:
            ok = read_simple(text, id);
            break;
        case 36:
            ok = read_hyphenated(text, id);
            break;
        case 38:
            ok = text.front() == '{' && text.back() == '}' &&
                 read_hyphenated(text.substr(1, 36), id);
            break;
        case 45:
            ok = text.starts_with(kUrnPrefix) && read_hyphenated(text.substr(9), id);
            break;
        default:
            break;
    }
    if (ok)
        return id;
    // Every failure, a wrong length included, gets its explanation from a fresh scan of the text.
    return std::unexpected(explain_failure(text));
}

std::string format_uuid(const Uuid& id) {
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < 16; ++i) {
        // Hyphens go before bytes 4, 6, 8 and 10, which gives the 8-4-4-4-12 digit groups.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        out += kHexDigits[id.bytes[i] >> 4];
        out += kHexDigits[id.bytes[i] & 0x0F];
    }
    return out;
}

Uuid new_uuid_v4() {
    Uuid id;
    fill_random(id.bytes.data(), id.bytes.size());
    id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0F) | 0x40);  // version 4
    id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return id;
}

}  // namespace dovrel::model
