/*
 * Maps case for lower_case and upper_case. A pure-ASCII text is mapped byte by byte. Any other
 * text is decoded as UTF-8 into a run of UTF-16 units that ICU maps as a whole. Each byte that is
 * not well-formed UTF-8 first flushes the run and is then copied unchanged, so the bytes around it
 * keep their place.
 */
#include "engine/text_case.hpp"

#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include "util/utf8.hpp"

namespace dovrel::engine {
namespace {

// Flushing a run after this many UTF-16 units keeps every length within ICU's 32-bit
// counts; it could only disturb the final-sigma context at that one seam.
constexpr std::size_t kMaxRunUnits = std::size_t{1} << 20;

void append_utf16_as_utf8(std::u16string_view units, std::string& out) {
    if (units.empty())
        return;
    UErrorCode status = U_ZERO_ERROR;
    int32_t needed = 0;
    // This first call only measures: with no buffer ICU reports U_BUFFER_OVERFLOW_ERROR and sets
    // needed, which is not treated as a failure here.
    u_strToUTF8(nullptr, 0, &needed, units.data(), static_cast<int32_t>(units.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        return;
    const std::size_t start = out.size();
    // Grows out by exactly the measured UTF-8 length, so the second call writes in place after
    // what is already there.
    out.resize(start + static_cast<std::size_t>(needed));
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data() + start, needed, nullptr, units.data(),
                static_cast<int32_t>(units.size()), &status);
}

enum class Mapping { Lower, Upper };

void map_run(std::u16string& run, Mapping mapping, std::string& out) {
    if (run.empty())
        return;
    const auto apply = [&](UChar* dest, int32_t capacity, UErrorCode* status) {
        const auto length = static_cast<int32_t>(run.size());
        // "" is ICU's root locale: the default mappings without any tailoring.
        return mapping == Mapping::Lower
                   ? u_strToLower(dest, capacity, run.data(), length, "", status)
                   : u_strToUpper(dest, capacity, run.data(), length, "", status);
    };
    UErrorCode status = U_ZERO_ERROR;
    // This is the measuring pass, and status is reset after it because ICU returns at once when it
    // is handed a status that already holds the overflow error.
    const int32_t needed = apply(nullptr, 0, &status);
    std::u16string mapped(static_cast<std::size_t>(needed), u'\0');
    status = U_ZERO_ERROR;
    apply(reinterpret_cast<UChar*>(mapped.data()), needed, &status);
    if (U_FAILURE(status))
        append_utf16_as_utf8(run, out);  // the text stays as it was rather than being lost
    else
        append_utf16_as_utf8(mapped, out);
    // Cleared so that map_case can go on filling the same buffer with the next run.
    run.clear();
}

// ASCII maps to ASCII, letter by letter, under the default mappings: no ICU needed.
bool is_ascii(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

std::string map_ascii(std::string_view text, Mapping mapping) {
    std::string out(text);
    for (char& c : out) {
        if (mapping == Mapping::Lower && c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        else if (mapping == Mapping::Upper && c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

std::string map_case(std::string_view text, Mapping mapping) {
    if (is_ascii(text))
        return map_ascii(text, mapping);
    std::string out;
    out.reserve(text.size());
    std::u16string run;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto next = util::read_utf8(text, at);
        if (!next) {
            map_run(run, mapping, out);
            // The bad byte is copied alone and decoding resumes one byte later, so a truncated
            // sequence comes out byte by byte.
            out.push_back(text[at]);
            ++at;
            continue;
        }
        // Code points above U+FFFF take a surrogate pair, e.g. U+1F600 becomes D83D DE00.
        if (next->code_point <= 0xFFFF) {
            run.push_back(static_cast<char16_t>(next->code_point));
        } else {
            run.push_back(static_cast<char16_t>(U16_LEAD(next->code_point)));
            run.push_back(static_cast<char16_t>(U16_TRAIL(next->code_point)));
        }
        at += next->length;
        // The check comes after both units of a pair, so a flush never splits one.
        if (run.size() >= kMaxRunUnits)
            map_run(run, mapping, out);
    }
    map_run(run, mapping, out);
    return out;
}

}  // namespace

std::string lower_case(std::string_view text) {
    return map_case(text, Mapping::Lower);
}

std::string upper_case(std::string_view text) {
    return map_case(text, Mapping::Upper);
}

}  // namespace dovrel::engine
