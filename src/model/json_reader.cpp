#include "model/json_reader.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <system_error>
#include <utility>

#include "util/digits.hpp"
#include "util/utf8.hpp"

namespace dovrel::model::json {
namespace {

void append_code_escape(unsigned code_point, std::string& out) {
    char digits[8];
    const auto end = std::to_chars(digits, digits + sizeof digits, code_point, 16).ptr;
    out += "\\u{";
    out.append(digits, end);
    out.push_back('}');
}

}  // namespace

std::string float_text(double value) {
    // The shortest round-trip digits, laid out in plain decimal notation: no exponent
    // even for very large or very small magnitudes, so 1e300 shows as a 1 and 300 zeros.
    char buffer[64];
    const auto end =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
    const std::string_view scientific(buffer, static_cast<std::size_t>(end - buffer));
    std::string_view mantissa = scientific.substr(0, scientific.find('e'));
    const std::string_view exponent_text = scientific.substr(scientific.find('e') + 1);
    int exponent = 0;
    std::from_chars(exponent_text.data() + (exponent_text.front() == '+' ? 1 : 0),
                    exponent_text.data() + exponent_text.size(), exponent);
    std::string out;
    if (mantissa.front() == '-') {
        out.push_back('-');
        mantissa.remove_prefix(1);
    }
    std::string digits;
    for (const char c : mantissa)
        if (c != '.')
            digits.push_back(c);
    // `point` digits stand before the decimal point.
    const long point = static_cast<long>(exponent) + 1;
    const long count = static_cast<long>(digits.size());
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (point >= count) {
        out += digits;
        out.append(static_cast<std::size_t>(point - count), '0');
        out += ".0";
    } else {
        out.append(digits, 0, static_cast<std::size_t>(point));
        out.push_back('.');
        out.append(digits, static_cast<std::size_t>(point));
    }
    return out;
}

std::string describe_number(const JsonNumber& number) {
    switch (number.kind) {
        case JsonNumber::Kind::Unsigned:
            return "integer `" + std::to_string(number.unsigned_value) + "`";
        case JsonNumber::Kind::Negative:
            return "integer `" + std::to_string(number.negative_value) + "`";
        case JsonNumber::Kind::Float:
            break;
    }
    return "floating point `" + float_text(number.float_value) + "`";
}

std::string quoted_for_message(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        switch (byte) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    append_code_escape(byte, out);
                } else if (byte == 0xC2 && i + 1 < text.size() &&
                           static_cast<unsigned char>(text[i + 1]) <= 0x9F &&
                           static_cast<unsigned char>(text[i + 1]) >= 0x80) {
                    // C1 control characters, U+0080..U+009F.
                    append_code_escape(static_cast<unsigned char>(text[i + 1]), out);
                    ++i;
                } else {
                    out.push_back(static_cast<char>(byte));
                }
        }
    }
    out.push_back('"');
    return out;
}

int JsonReader::peek_token() {
    while (index_ < text_.size()) {
        const char c = text_[index_];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            return static_cast<unsigned char>(c);
        ++index_;
    }
    return -1;
}

bool JsonReader::enter() {
    if (--remaining_depth_ == 0)
        return fail_past_next("recursion limit exceeded");
    return true;
}

bool JsonReader::fail_here(std::string core) {
    fault_ = std::move(core);
    fault_at_ = index_;
    return false;
}

bool JsonReader::fail_past_next(std::string core) {
    fault_ = std::move(core);
    fault_at_ = std::min(text_.size(), index_ + 1);
    return false;
}

bool JsonReader::fail_unplaced(std::string core) {
    fault_ = std::move(core);
    fault_at_.reset();
    return false;
}

void JsonReader::place_fault_here() {
    if (fault_ && !fault_at_)
        fault_at_ = index_;
}

std::string JsonReader::message() const {
    const std::size_t at = std::min(fault_at_.value_or(index_), text_.size());
    const std::string_view before = text_.substr(0, at);
    const std::size_t last_feed = before.rfind('\n');
    const std::size_t line_start = last_feed == std::string_view::npos ? 0 : last_feed + 1;
    const auto lines = std::count(before.begin(), before.begin() + line_start, '\n');
    return fault_.value_or(std::string()) + " at line " + std::to_string(lines + 1) + " column " +
           std::to_string(at - line_start);
}

bool JsonReader::read_literal(std::string_view word) {
    advance();
    for (const char expected : word.substr(1)) {
        if (index_ == text_.size())
            return fail_here("EOF while parsing a value");
        if (text_[index_++] != expected)
            return fail_here("expected ident");
    }
    return true;
}

bool JsonReader::scan_hex4(unsigned& value) {
    if (text_.size() - index_ < 4) {
        index_ = text_.size();
        return fail_here("EOF while parsing a string");
    }
    value = 0;
    for (int k = 0; k < 4; ++k) {
        const int digit = util::hex_digit_value(text_[index_++]);
        if (digit < 0)
            return fail_here("invalid escape");
        value = (value << 4) | static_cast<unsigned>(digit);
    }
    return true;
}

bool JsonReader::scan_escape(std::string* out) {
    if (index_ == text_.size())
        return fail_here("EOF while parsing a string");
    const char c = text_[index_++];
    char decoded = 0;
    switch (c) {
        case '"':
        case '\\':
        case '/':
            decoded = c;
            break;
        case 'b':
            decoded = '\b';
            break;
        case 'f':
            decoded = '\f';
            break;
        case 'n':
            decoded = '\n';
            break;
        case 'r':
            decoded = '\r';
            break;
        case 't':
            decoded = '\t';
            break;
        case 'u': {
            unsigned first = 0;
            if (!scan_hex4(first))
                return false;
            if (first >= 0xDC00 && first <= 0xDFFF)
                return fail_here("lone leading surrogate in hex escape");
            if (first < 0xD800 || first > 0xDBFF) {
                if (out)
                    util::append_utf8(first, *out);
                return true;
            }
            // A leading surrogate: its trailing partner must follow as a second escape.
            for (const char expected : {'\\', 'u'}) {
                if (index_ == text_.size())
                    return fail_here("EOF while parsing a string");
                if (text_[index_++] != expected)
                    return fail_here("unexpected end of hex escape");
            }
            unsigned second = 0;
            if (!scan_hex4(second))
                return false;
            if (second < 0xDC00 || second > 0xDFFF)
                return fail_here("lone leading surrogate in hex escape");
            if (out)
                util::append_utf8(0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00), *out);
            return true;
        }
        default:
            return fail_here("invalid escape");
    }
    if (out)
        out->push_back(decoded);
    return true;
}

bool JsonReader::scan_string(std::string* out) {
    advance();  // the opening quote
    const std::size_t content_start = index_;
    std::size_t segment_start = index_;
    for (;;) {
        while (index_ < text_.size()) {
            const auto b = static_cast<unsigned char>(text_[index_]);
            if (b == '"' || b == '\\' || b < 0x20)
                break;
            ++index_;
        }
        if (index_ == text_.size())
            return fail_here("EOF while parsing a string");
        const char b = text_[index_];
        if (out)
            out->append(text_.substr(segment_start, index_ - segment_start));
        if (b == '"') {
            // Escapes always decode to well-formed UTF-8, so the raw bytes decide.
            const std::string_view raw = text_.substr(content_start, index_ - content_start);
            ++index_;
            if (!util::is_valid_utf8(raw))
                return fail_here("invalid unicode code point");
            return true;
        }
        ++index_;
        if (b != '\\')
            return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
        if (!scan_escape(out))
            return false;
        segment_start = index_;
    }
}

// Where the parts of one number's text lie, as its scanning steps find them.
struct JsonReader::NumberText {
    std::size_t start = 0;         // the sign or first digit
    std::size_t digits_start = 0;  // the first digit
    std::size_t integer_end = 0;
    std::size_t mantissa_end = 0;  // past the fraction, if any
    bool negative = false;
    bool is_float = false;   // a fraction or an exponent was written
    long long exponent = 0;  // saturated just past the i32 range
    bool exponent_negative = false;
    std::optional<std::size_t> exponent_overflow_at;  // past the digit that left the i32 range
};

bool JsonReader::scan_number(JsonNumber* out) {
    NumberText number;
    number.start = index_;
    if (!scan_integer_part(number) || !scan_fraction(number) || !scan_exponent(number))
        return false;
    if (!out)
        return true;  // skipping: the syntax alone decides
    if (classify_integer(number, *out))
        return true;
    return classify_float(number, *out);
}

bool JsonReader::scan_integer_part(NumberText& number) {
    number.negative = peek() == '-';
    if (number.negative)
        advance();
    number.digits_start = index_;
    const int c = peek();
    // A sign at the end: the value is missing where the text ends.
    if (c < 0)
        return fail_here("EOF while parsing a value");
    advance();
    if (c == '0') {
        // A leading zero is refused at the digit after it: that digit is the first byte that
        // cannot belong to the number, and it is not consumed.
        if (util::is_digit(peek()))
            return fail_past_next("invalid number");
    } else if (util::is_digit(c)) {
        while (util::is_digit(peek()))
            advance();
    } else {
        // The byte after the sign, consumed already, is the one that cannot start digits.
        return fail_here("invalid number");
    }
    number.integer_end = index_;
    return true;
}

bool JsonReader::scan_fraction(NumberText& number) {
    if (peek() == '.') {
        advance();
        const std::size_t fraction_start = index_;
        while (util::is_digit(peek()))
            advance();
        // A point without digits is refused at the byte that should have been the first
        // digit (looked at, not consumed), or where the text ends.
        if (index_ == fraction_start)
            return fail_past_next(peek() < 0 ? "EOF while parsing a value" : "invalid number");
        number.is_float = true;
    }
    number.mantissa_end = index_;
    return true;
}

bool JsonReader::scan_exponent(NumberText& number) {
    if (peek() != 'e' && peek() != 'E')
        return true;
    advance();
    if (peek() == '+') {
        advance();
    } else if (peek() == '-') {
        advance();
        number.exponent_negative = true;
    }
    const int c = peek();
    // An exponent without digits: at the end of the text the value is missing there; any
    // other byte is refused once consumed, as the first digit would have been.
    if (c < 0)
        return fail_here("EOF while parsing a value");
    advance();
    if (!util::is_digit(c))
        return fail_here("invalid number");
    number.exponent = c - '0';
    while (util::is_digit(peek())) {
        advance();
        if (number.exponent <= std::numeric_limits<std::int32_t>::max())
            number.exponent = number.exponent * 10 + (text_[index_ - 1] - '0');
        if (number.exponent > std::numeric_limits<std::int32_t>::max() &&
            !number.exponent_overflow_at)
            number.exponent_overflow_at = index_;
    }
    number.is_float = true;
    return true;
}

bool JsonReader::classify_integer(const NumberText& number, JsonNumber& out) const {
    if (number.is_float)
        return false;
    const std::string_view digits =
        text_.substr(number.digits_start, number.integer_end - number.digits_start);
    std::uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (ec != std::errc())
        return false;  // beyond u64: a float
    constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
    if (!number.negative) {
        out.kind = JsonNumber::Kind::Unsigned;
        out.unsigned_value = magnitude;
        return true;
    }
    if (magnitude == 0 || magnitude > kMinMagnitude)
        return false;  // -0, or below i64: a float
    out.kind = JsonNumber::Kind::Negative;
    out.negative_value = magnitude == kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                                    : -static_cast<std::int64_t>(magnitude);
    return true;
}

bool JsonReader::classify_float(const NumberText& number, JsonNumber& out) {
    out.kind = JsonNumber::Kind::Float;
    const std::string_view integer_digits =
        text_.substr(number.digits_start, number.integer_end - number.digits_start);
    const std::string_view mantissa =
        text_.substr(number.digits_start, number.mantissa_end - number.digits_start);
    if (mantissa.find_first_not_of("0.") == std::string_view::npos) {
        out.float_value = number.negative ? -0.0 : 0.0;
        return true;
    }
    if (number.exponent_overflow_at && !number.exponent_negative) {
        // An exponent too large for any value is refused where its digits left the i32
        // range, the point where the reading had to give up on it.
        fault_ = "number out of range";
        fault_at_ = *number.exponent_overflow_at;
        return false;
    }
    double value = 0.0;
    const auto [end, ec] =
        std::from_chars(text_.data() + number.start, text_.data() + index_, value);
    if (ec == std::errc()) {
        out.float_value = value;
        return true;
    }
    // Out of range: too large is a fault, too small reads as zero. The decimal magnitude
    // is the count of digits before the point (or minus the zeros after it) plus the
    // exponent.
    long long magnitude = 0;
    if (integer_digits != "0") {
        magnitude = static_cast<long long>(integer_digits.size());
    } else {
        const std::string_view fraction = mantissa.substr(2);
        magnitude = -static_cast<long long>(fraction.find_first_not_of('0'));
    }
    magnitude += number.exponent_negative ? -number.exponent : number.exponent;
    // A finite number too large to hold is refused past its last byte: only the whole
    // text of the number shows that it is too large.
    if (magnitude > 0)
        return fail_here("number out of range");
    out.float_value = number.negative ? -0.0 : 0.0;
    return true;
}

bool JsonReader::next_member(char close, bool& first, bool& more, int& c) {
    const bool list = close == ']';
    c = peek_token();
    if (c < 0)
        return fail_past_next(list ? "EOF while parsing a list" : "EOF while parsing an object");
    if (c == close) {
        more = false;
        return true;
    }
    more = true;
    if (first) {
        first = false;
        return true;
    }
    if (c != ',')
        return fail_past_next(list ? "expected `,` or `]`" : "expected `,` or `}`");
    advance();
    c = peek_token();
    if (c == close)
        return fail_past_next("trailing comma");
    if (c < 0)
        return fail_past_next("EOF while parsing a value");
    return true;
}

bool JsonReader::next_element(bool& first, bool& more) {
    int c = 0;
    return next_member(']', first, more, c);
}

bool JsonReader::next_key(bool& first, bool& more) {
    int c = 0;
    if (!next_member('}', first, more, c))
        return false;
    if (more && c != '"')
        return fail_past_next("key must be a string");
    return true;
}

bool JsonReader::read_colon() {
    const int c = peek_token();
    if (c == ':') {
        advance();
        return true;
    }
    return fail_past_next(c < 0 ? "EOF while parsing an object" : "expected `:`");
}

bool JsonReader::close_members(char close, bool members_read) {
    leave();
    const bool list = close == ']';
    if (!members_read) {
        // An unplaced fault is placed where the closing would have stopped: past the bracket
        // (a list also past a comma and the blanks after it), or before the byte that is not
        // the bracket.
        if (fault_unplaced()) {
            const int c = peek_token();
            if (c == close) {
                advance();
            } else if (list && c == ',') {
                advance();
                peek_token();
            }
            place_fault_here();
        }
        return false;
    }
    int c = peek_token();
    if (c == close) {
        advance();
        return true;
    }
    if (c < 0)
        return fail_past_next(list ? "EOF while parsing a list" : "EOF while parsing an object");
    if (c != ',')
        return fail_past_next("trailing characters");
    // A comma: a list looks past it to tell a trailing comma from more elements; an object
    // is refused at the comma itself.
    if (!list)
        return fail_past_next("trailing comma");
    advance();
    c = peek_token();
    return fail_past_next(c == close ? "trailing comma" : "trailing characters");
}

bool JsonReader::end_of_text() {
    if (peek_token() >= 0)
        return fail_past_next("trailing characters");
    return true;
}

bool JsonReader::fail_wrong_kind(std::string_view expectation) {
    std::string found;
    const int c = peek_token();
    switch (c) {
        case 'n':
            if (!read_literal("null"))
                return false;
            found = "null";
            break;
        case 't':
            if (!read_literal("true"))
                return false;
            found = "boolean `true`";
            break;
        case 'f':
            if (!read_literal("false"))
                return false;
            found = "boolean `false`";
            break;
        case '"': {
            std::string text;
            if (!read_string(text))
                return false;
            found = "string " + quoted_for_message(text);
            break;
        }
        case '[':
            found = "sequence";
            break;
        case '{':
            found = "map";
            break;
        default: {
            if (c != '-' && !util::is_digit(c))
                return fail_past_next(c < 0 ? "EOF while parsing a value" : "expected value");
            JsonNumber number;
            if (!read_number(number))
                return false;
            found = describe_number(number);
        }
    }
    std::string core = "invalid type: ";
    core += found;
    core += ", expected ";
    core += expectation;
    return fail_here(std::move(core));
}

bool JsonReader::skip_key_and_colon() {
    return skip_string() && read_colon();
}

bool JsonReader::skip_value() {
    // One byte per open array or object instead of a call frame: any depth is fine, and the
    // nesting budget is not used.
    std::string open;
    for (;;) {
        bool opened = false;
        if (!skip_value_start(open, opened))
            return false;
        if (opened)
            continue;  // the first element or member of the new array or object is next
        bool done = false;
        if (!skip_completed(open, done))
            return false;
        if (done)
            return true;
    }
}

bool JsonReader::skip_value_start(std::string& open, bool& opened) {
    opened = false;
    const int c = peek_token();
    switch (c) {
        case 'n':
            return read_literal("null");
        case 't':
            return read_literal("true");
        case 'f':
            return read_literal("false");
        case '"':
            return skip_string();
        case '[': {
            advance();
            bool first = true;
            bool more = false;
            if (!next_element(first, more))
                return false;
            if (more) {
                open.push_back('[');
                opened = true;
            } else {
                advance();  // "[]"
            }
            return true;
        }
        case '{': {
            advance();
            bool first = true;
            bool more = false;
            if (!next_key(first, more))
                return false;
            if (more) {
                if (!skip_key_and_colon())
                    return false;
                open.push_back('{');
                opened = true;
            } else {
                advance();  // "{}"
            }
            return true;
        }
        default:
            // No value can start here: refused at the byte looked at, or where the text ends.
            if (c < 0)
                return fail_past_next("EOF while parsing a value");
            if (c != '-' && !util::is_digit(c))
                return fail_past_next("expected value");
            return scan_number(nullptr);
    }
}

bool JsonReader::skip_completed(std::string& open, bool& done) {
    // A value is complete: close the arrays and objects it completes, then stop before the
    // next element or member, if any.
    for (;;) {
        if (open.empty()) {
            done = true;
            return true;
        }
        bool first = false;
        bool more = false;
        if (open.back() == '[') {
            if (!next_element(first, more))
                return false;
        } else {
            if (!next_key(first, more))
                return false;
            if (more && !skip_key_and_colon())
                return false;
        }
        if (more) {
            done = false;
            return true;
        }
        advance();
        open.pop_back();
    }
}

}  // namespace dovrel::model::json
