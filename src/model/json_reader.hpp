#pragma once
// The syntax layer under the schema-directed rule readers: a cursor over one whole JSON
// text that reads its tokens, keeps the nesting budget and records the one fault that
// stops the reading, with the position it is reported at.
//
// Positions: a fault is placed either at the cursor (just past the last consumed byte),
// past the next byte (faults found by looking ahead at a byte that is not consumed), or
// left unplaced for the enclosing record or list to place once it has read up to its own
// closing bracket. Every reading function returns false once a fault is recorded; the
// reader is then not to be used for anything but message().
//
// Not thread-safe; one reader per text. Nothing here throws except std::bad_alloc.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dovrel::model::json {

// A JSON number classified the way the schema readers see it: a whole number without
// fraction or exponent that fits u64 is Unsigned, a negative one that fits i64 is
// Negative, everything else (fraction, exponent, -0, beyond those ranges) is Float.
struct JsonNumber {
    enum class Kind { Unsigned, Negative, Float };
    Kind kind = Kind::Unsigned;
    std::uint64_t unsigned_value = 0;
    std::int64_t negative_value = 0;
    double float_value = 0.0;
};

// The "found" text of a wrong-kind or out-of-range message for a number.
std::string describe_number(const JsonNumber& number);

// The shortest text that reads back to `value`, written without exponent and with ".0"
// after a whole number: 1.5, -0.0, 1000.0, 0.0001.
std::string float_text(double value);

// The text of a string between double quotes, with quotes, backslashes and control
// characters escaped: "a\"b", "tab\there", "\u{1}".
std::string quoted_for_message(std::string_view text);

class JsonReader {
  public:
    // Arrays and objects that may be entered in one text, counting the one whose entry
    // fails: at most kNestingBudget - 1 are open at once.
    static constexpr int kNestingBudget = 128;

    explicit JsonReader(std::string_view text) : text_(text) {}

    // Passes over blanks, tabs, line feeds and carriage returns and gives the next byte
    // without consuming it, or -1 at the end of the text.
    int peek_token();
    // The byte at the cursor (-1 at the end) and consuming it.
    int peek() const {
        return index_ < text_.size() ? static_cast<unsigned char>(text_[index_]) : -1;
    }
    void advance() { ++index_; }
    // The cursor's offset from the start of the text.
    std::size_t offset() const { return index_; }

    // Counts one array or object against the budget before its bracket (at the cursor) is
    // consumed; fails with "recursion limit exceeded" past the bracket.
    bool enter();
    void leave() { ++remaining_depth_; }

    // Tokens, each starting at the byte that peek_token() gave.
    // A string at '"': escapes decoded, surrogate pairs checked, the result valid UTF-8.
    bool read_string(std::string& out) { return scan_string(&out); }
    bool skip_string() { return scan_string(nullptr); }
    // A number at '-' or a digit.
    bool read_number(JsonNumber& out) { return scan_number(&out); }
    // One of true, false, null at its first byte; `word` is the whole word.
    bool read_literal(std::string_view word);
    // Any well-formed value of any depth, without using the budget or the call stack.
    bool skip_value();

    // Structure. `first` starts true for each array or object.
    // Before an array element: gives `more` false at "]" (not consumed).
    bool next_element(bool& first, bool& more);
    // Before an object member: gives `more` false at "}" (not consumed); else the cursor
    // stands at the key's opening quote.
    bool next_key(bool& first, bool& more);
    bool read_colon();
    // The members of an object whose "{" has been consumed, up to its "}" (not consumed):
    // for each, its key is read and `member(key)` reads the colon and the value, or fails.
    template <class Member>
    bool read_members(Member&& member) {
        bool first = true;
        for (;;) {
            bool more = false;
            if (!next_key(first, more))
                return false;
            if (!more)
                return true;
            std::string key;
            if (!read_string(key) || !member(std::move(key)))
                return false;
        }
    }
    // After the elements (`close` ']') or members ('}') of the array or object entered
    // last: leaves it and consumes its closing bracket, or fails. When `members_read` is
    // false a fault is already recorded, and one left unplaced is placed where the closing
    // would have stopped; the result is then false.
    bool close_members(char close, bool members_read);
    // After the whole value: nothing but whitespace may follow.
    bool end_of_text();

    // Faults; each returns false.
    bool fail_here(std::string core);
    bool fail_past_next(std::string core);
    bool fail_unplaced(std::string core);
    // The wrong-kind message for the value at the cursor, which is read (when it is a
    // literal, number or string) to name what was found.
    bool fail_wrong_kind(std::string_view expectation);
    // Unplaced fault: placed at the cursor now. A placed fault stays as it is.
    void place_fault_here();
    bool fault_unplaced() const { return fault_ && !fault_at_; }

    // The recorded fault's core text and " at line L column C".
    std::string message() const;
    // The recorded fault's core text alone ("" when none).
    std::string fault_text() const { return fault_.value_or(std::string()); }

  private:
    bool scan_string(std::string* out);
    bool scan_escape(std::string* out);
    bool scan_hex4(unsigned& value);
    bool skip_key_and_colon();
    // next_element and next_key: `c` is the byte they stopped before.
    bool next_member(char close, bool& first, bool& more, int& c);

    // A number in named steps: its syntax first (each step places its own faults), then,
    // when the value is wanted, its classification.
    struct NumberText;
    bool scan_number(JsonNumber* out);
    bool scan_integer_part(NumberText& number);
    bool scan_fraction(NumberText& number);
    bool scan_exponent(NumberText& number);
    bool classify_integer(const NumberText& number, JsonNumber& out) const;
    bool classify_float(const NumberText& number, JsonNumber& out);

    // The steps of skip_value: the start of one value (entering an array or object pushes
    // its bracket on `open`), then the closing of whatever that value completes.
    bool skip_value_start(std::string& open, bool& opened);
    bool skip_completed(std::string& open, bool& done);

    std::string_view text_;
    std::size_t index_ = 0;
    int remaining_depth_ = kNestingBudget;
    std::optional<std::string> fault_;
    std::optional<std::size_t> fault_at_;
};

}  // namespace dovrel::model::json
