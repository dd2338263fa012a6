/*
 * Reads rules, condition groups and action lists from JSON text by walking a JsonReader token by
 * token, guided by the expected shape instead of building a generic tree. Three generic helpers
 * cover the shapes involved: records (an object, or an array of fields by position), lists
 * (arrays), and tagged unions (a bare variant name, or an object with one member). Enums are read
 * as unions whose variants carry nothing. Each reader returns false at its first fault, after
 * recording a message in the reader. The public wrappers at the end run one reader over the whole
 * text and then require that nothing but whitespace follows.
 */
#include "model/rule_json_read.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "model/date_time.hpp"
#include "model/rule_json.hpp"
#include "model/union_names.hpp"
#include "model/uuid.hpp"
#include "util/digits.hpp"

namespace dovrel::model {
namespace json {
namespace {

// Where a value must begin: the text may not end here.
bool value_ahead(JsonReader& r, int& c) {
    // peek_token gives the first character of the next token without consuming it, or a negative
    // value at the end of the text, so callers can dispatch on c.
    c = r.peek_token();
    if (c < 0)
        return r.fail_past_next("EOF while parsing a value");
    return true;
}

template <std::size_t N>
std::size_t find_name(const std::array<std::string_view, N>& names, std::string_view name) {
    // A linear search that returns N when the name is absent; callers treat N as "unknown key", so
    // "colour" looked up in a two-entry table gives 2.
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == name)
            return i;
    return N;
}

// A record: an object of its fields in any order (unknown keys read over) or an array of
// its field values in declaration order. `read_field(i)` reads the value of field i.
// Faults that the record raises itself (length, missing and duplicate fields), and the
// unplaced faults of its fields, are placed once the reading has moved on to the closing
// bracket.
template <std::size_t N, typename ReadField>
bool read_record(JsonReader& r, std::string_view expectation, std::string_view length_text,
                 const std::array<std::string_view, N>& fields, ReadField&& read_field) {
    int c = 0;
    if (!value_ahead(r, c))
        return false;
    // In the array form, field i is simply the i-th element. Running out early fails, so
    // ["And",[]] for a condition group reports "invalid length 2, expected struct ConditionGroup
    // with 3 elements".
    if (c == '[') {
        // enter can refuse. It is the step that counts nesting against the per-text budget, so a
        // deep document fails here instead of recursing further.
        if (!r.enter())
            return false;
        r.advance();
        // The body sits in a lambda so that every exit, success or fault, reaches the single
        // close_members call below with its outcome in ok.
        const bool ok = [&] {
            bool first = true;
            for (std::size_t i = 0; i < N; ++i) {
                bool more = false;
                if (!r.next_element(first, more))
                    return false;
                if (!more)
                    return r.fail_unplaced("invalid length " + std::to_string(i) + ", expected " +
                                           std::string(length_text));
                if (!read_field(i))
                    return false;
            }
            return true;
        }();
        return r.close_members(']', ok);
    }
    if (c == '{') {
        if (!r.enter())
            return false;
        r.advance();
        const bool ok = [&] {
            // seen marks the declared fields given so far; unknown keys never touch it.
            std::array<bool, N> seen{};
            const bool members_read = r.read_members([&](std::string key) {
                const std::size_t i = find_name(fields, key);
                // An unknown key has its colon and its whole value skipped, so extra members are
                // tolerated.
                if (i == N)
                    return r.read_colon() && r.skip_value();
                // A repeated field fails before its value is looked at.
                if (seen[i])
                    return r.fail_unplaced("duplicate field `" + key + "`");
                seen[i] = true;
                return r.read_colon() && read_field(i);
            });
            if (!members_read)
                return false;
            // The missing-field check runs in declaration order, so an object holding only
            // "operator" for a condition group reports `conditions` first.
            for (std::size_t i = 0; i < N; ++i)
                if (!seen[i])
                    return r.fail_unplaced("missing field `" + std::string(fields[i]) + "`");
            return true;
        }();
        return r.close_members('}', ok);
    }
    // Any value that is neither an array nor an object is the wrong kind for a record.
    return r.fail_wrong_kind(expectation);
}

// A list: a JSON array of elements of one type.
template <typename T, typename ReadElement>
bool read_list(JsonReader& r, std::vector<T>& out, ReadElement&& read_element) {
    // Cleared first so that a reused vector never keeps elements from earlier contents.
    out.clear();
    int c = 0;
    if (!value_ahead(r, c))
        return false;
    if (c != '[')
        return r.fail_wrong_kind("a sequence");
    if (!r.enter())
        return false;
    r.advance();
    const bool ok = [&] {
        bool first = true;
        for (;;) {
            bool more = false;
            if (!r.next_element(first, more))
                return false;
            if (!more)
                return true;
            // Each element is read into a fresh T and moved into the list only once it has been
            // fully read.
            T element;
            if (!read_element(r, element))
                return false;
            out.push_back(std::move(element));
        }
    }();
    return r.close_members(']', ok);
}

// With exactly two variants the list reads "`A` or `B`"; any other count reads "one of `A`, `B`,
// `C`".
template <std::size_t N>
std::string unknown_variant(std::string_view name, const std::array<VariantName, N>& variants) {
    std::string core = "unknown variant `";
    core += name;
    core += "`, expected ";
    if (N == 2) {
        core +=
            "`" + std::string(variants[0].name) + "` or `" + std::string(variants[1].name) + "`";
        return core;
    }
    core += "one of ";
    for (std::size_t i = 0; i < N; ++i) {
        if (i > 0)
            core += ", ";
        core += "`" + std::string(variants[i].name) + "`";
    }
    return core;
}

template <std::size_t N>
bool read_variant_name(JsonReader& r, const std::array<VariantName, N>& variants,
                       std::size_t& index) {
    std::string name;
    if (!r.read_string(name))
        return false;
    // On a match, index is left at that variant's position; otherwise the loop ends at N and the
    // message names the whole table.
    for (index = 0; index < N; ++index)
        if (variants[index].name == name)
            return true;
    return r.fail_here(unknown_variant(name, variants));
}

// A tagged union: the bare name of a variant without fields, or an object of one member
// whose key is the variant name. `take(i)` completes variant i: it reads the fields or the
// value of a variant that has them, and sets the result.
template <std::size_t N, typename Take>
bool read_tagged(JsonReader& r, const std::array<VariantName, N>& variants, Take&& take) {
    int c = 0;
    if (!value_ahead(r, c))
        return false;
    std::size_t i = 0;
    // The bare-string form is only allowed for variants that carry nothing; a variant with fields
    // or a value written this way fails with a "unit variant" message.
    if (c == '"') {
        if (!read_variant_name(r, variants, i))
            return false;
        switch (variants[i].carries) {
            case Carries::Nothing:
                return take(i);
            case Carries::Fields:
                return r.fail_unplaced("invalid type: unit variant, expected struct variant");
            case Carries::Value:
                return r.fail_unplaced("invalid type: unit variant, expected newtype variant");
        }
    }
    // Anything other than a string or an object cannot name a variant.
    if (c != '{')
        return r.fail_past_next("expected value");
    if (!r.enter())
        return false;
    r.advance();
    if (!value_ahead(r, c))
        return false;
    // The single member's key must be a string naming the variant.
    if (c != '"')
        return r.fail_wrong_kind("variant identifier");
    if (!read_variant_name(r, variants, i) || !r.read_colon())
        return false;
    // A fieldless variant in object form must have null as its value, as in {"Delete":null}.
    if (variants[i].carries == Carries::Nothing) {
        if (!value_ahead(r, c))
            return false;
        if (c != 'n')
            return r.fail_wrong_kind("unit");
        if (!r.read_literal("null"))
            return false;
    }
    // For variants with fields or a value, take reads that payload here, positioned just after the
    // colon.
    if (!take(i))
        return false;
    // Only one member is allowed: after the payload, a closing brace must follow. A comma or any
    // other token gives "expected value", and the end of the text gives the EOF message.
    r.leave();
    c = r.peek_token();
    if (c == '}') {
        r.advance();
        return true;
    }
    return r.fail_here(c < 0 ? "EOF while parsing an object" : "expected value");
}

// A variant of `Union`, by its name in the union's table. `take(std::type_identity<T>{})`
// completes the alternative T: the alternative is chosen by its type, never by a number.
template <class Union, typename Take>
bool read_union(JsonReader& r, Take&& take) {
    // The name table is built at compile time, once for each Union type.
    static constexpr auto kVariants = variant_names<Union>();
    // with_alternative turns the matched index into the alternative's type and calls take with
    // std::type_identity of it, so the overloads below are chosen by type.
    return read_tagged(r, kVariants,
                       [&](std::size_t i) { return with_alternative<Union>(i, take); });
}

// An enum: a union whose variants carry nothing, by the names of its table.
template <class Enum>
bool read_enum(JsonReader& r, Enum& out) {
    static constexpr auto& kEntries = NameTable<Enum>::kEntries;
    // The enum's entries become variant names that carry nothing, so an enum accepts either "Name"
    // or {"Name":null}.
    static constexpr auto kVariants = [] {
        std::array<VariantName, kEntries.size()> variants{};
        for (std::size_t i = 0; i < kEntries.size(); ++i)
            variants[i] = VariantName{kEntries[i].name, Carries::Nothing, {}};
        return variants;
    }();
    return read_tagged(r, kVariants, [&](std::size_t i) {
        // out is only assigned once a name has matched.
        out = kEntries[i].value;
        return true;
    });
}

// The texts that a record of a variant names itself by in its messages, e.g.
// "struct variant Action::Move" and "struct variant Action::Move with 1 element".
template <class Union, class T, std::size_t N, typename ReadField>
bool read_variant_record(JsonReader& r, const std::array<std::string_view, N>& fields,
                         ReadField&& read_field) {
    // Builds the expectation "struct variant Union::Variant"; length_text adds the field count, in
    // the singular for one field.
    std::string expectation = "struct variant ";
    expectation += NameTable<Union>::kUnionName;
    expectation += "::";
    expectation += variant_name<Union, T>().name;
    const std::string length_text =
        expectation + " with " + std::to_string(N) + (N == 1 ? " element" : " elements");
    return read_record(r, expectation, length_text, fields, std::forward<ReadField>(read_field));
}

// Reads the fields of the alternative T into a new T and, once they have all been read,
// makes it the union's value.
template <class Union, class T, std::size_t N, typename ReadField>
bool read_fields_into(JsonReader& r, Union& out, const std::array<std::string_view, N>& fields,
                      ReadField&& read_field) {
    // Reading into a fresh T leaves out untouched if any field fails.
    T value;
    if (!read_variant_record<Union, T>(r, fields,
                                       [&](std::size_t f) { return read_field(value, f); }))
        return false;
    out = std::move(value);
    return true;
}

// Merges several lambdas into one callable, so that overload resolution picks the handler for each
// alternative type.
template <typename... F>
struct Overloaded : F... {
    using F::operator()...;
};

bool read_text(JsonReader& r, std::string& out, std::string_view expectation = "a string") {
    int c = 0;
    if (!value_ahead(r, c))
        return false;
    if (c != '"')
        return r.fail_wrong_kind(expectation);
    return r.read_string(out);
}

bool read_path(JsonReader& r, std::filesystem::path& out) {
    std::string text;
    if (!read_text(r, text, "path string"))
        return false;
    // The path is built from the bytes of the text exactly as they were read.
    out = std::filesystem::path(std::move(text));
    return true;
}

bool read_bool(JsonReader& r, bool& out) {
    int c = 0;
    if (!value_ahead(r, c))
        return false;
    // The first character decides the literal, and read_literal checks the rest. out is set
    // beforehand, but the caller fails whenever the literal does not match.
    if (c == 't') {
        out = true;
        return r.read_literal("true");
    }
    if (c == 'f') {
        out = false;
        return r.read_literal("false");
    }
    return r.fail_wrong_kind("a boolean");
}

bool read_number_value(JsonReader& r, JsonNumber& number, std::string_view expectation) {
    int c = 0;
    if (!value_ahead(r, c))
        return false;
    // A number must begin with a minus sign or a digit; anything else is reported as the wrong
    // kind before the number is parsed.
    if (c != '-' && !util::is_digit(c))
        return r.fail_wrong_kind(expectation);
    if (!r.read_number(number))
        return false;
    // Any number that the reader classifies as Float is refused, because every numeric field here
    // is an integer.
    if (number.kind == JsonNumber::Kind::Float)
        return r.fail_here("invalid type: " + describe_number(number) + ", expected " +
                           std::string(expectation));
    return true;
}

bool out_of_range(JsonReader& r, const JsonNumber& number, std::string_view expectation) {
    return r.fail_here("invalid value: " + describe_number(number) + ", expected " +
                       std::string(expectation));
}

bool read_i32(JsonReader& r, std::int32_t& out) {
    JsonNumber number;
    if (!read_number_value(r, number, "i32"))
        return false;
    constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
    // Unsigned values above INT32_MAX are refused, so 2147483648 fails and 2147483647 is accepted.
    if (number.kind == JsonNumber::Kind::Unsigned) {
        if (number.unsigned_value > static_cast<std::uint64_t>(kMax))
            return out_of_range(r, number, "i32");
        out = static_cast<std::int32_t>(number.unsigned_value);
        return true;
    }
    // Floats were refused earlier, so this branch handles Negative values; -2147483649 falls below
    // the minimum and fails.
    if (number.negative_value < kMin)
        return out_of_range(r, number, "i32");
    out = static_cast<std::int32_t>(number.negative_value);
    return true;
}

bool read_u64(JsonReader& r, std::uint64_t& out) {
    JsonNumber number;
    if (!read_number_value(r, number, "u64"))
        return false;
    // Any negative number is refused, so -1 gives "invalid value: ..., expected u64".
    if (number.kind == JsonNumber::Kind::Negative)
        return out_of_range(r, number, "u64");
    out = number.unsigned_value;
    return true;
}

bool read_uuid(JsonReader& r, Uuid& out) {
    std::string text;
    if (!read_text(r, text, "a UUID string"))
        return false;
    // The parser's own reason is appended after a fixed prefix.
    auto id = parse_uuid(text);
    if (!id)
        return r.fail_here("UUID parsing failed: " + id.error());
    out = *id;
    return true;
}

bool read_date_time(JsonReader& r, DateTime& out) {
    std::string text;
    if (!read_text(r, text, "an RFC 3339 formatted date and time string"))
        return false;
    // The lenient parser's message is used as it is, placed at the current position.
    auto at = parse_date_time_lenient(text);
    if (!at)
        return r.fail_here(std::move(at.error()));
    out = *at;
    return true;
}

// The dates a rule stores for itself must have a four-digit year in UTC, or they could be
// stored but never read back from the database.
bool read_stored_date_time(JsonReader& r, DateTime& out) {
    if (!read_date_time(r, out))
        return false;
    // The year is taken from the civil UTC date, so -1 and 10000 are refused while 0 and 9999
    // pass.
    const auto year = to_civil(out).year;
    if (year < 0 || year > 9999)
        return r.fail_here("input is out of range");
    return true;
}

// Field-name tables in declaration order. Each index matches the f tests in the readers below; for
// example, index 0 is always "operator".
constexpr std::array<std::string_view, 2> kOperatorValue{"operator", "value"};
constexpr std::array<std::string_view, 2> kOperatorPattern{"operator", "pattern"};
constexpr std::array<std::string_view, 2> kOperatorBytes{"operator", "bytes"};
constexpr std::array<std::string_view, 2> kOperatorReference{"operator", "reference"};
constexpr std::array<std::string_view, 1> kDestination{"destination"};
constexpr std::array<std::string_view, 1> kPattern{"pattern"};
constexpr std::array<std::string_view, 1> kStrategy{"strategy"};
constexpr std::array<std::string_view, 2> kMinMax{"min", "max"};
constexpr std::array<std::string_view, 1> kDays{"days"};
constexpr std::array<std::string_view, 1> kFormat{"format"};

}  // namespace

bool read_string_operator(JsonReader& r, StringOperator& out) {
    return read_enum(r, out);
}

bool read_date_operator(JsonReader& r, DateOperator& out) {
    return read_enum(r, out);
}

bool read_logical_operator(JsonReader& r, LogicalOperator& out) {
    return read_enum(r, out);
}

// Between is the only numeric operator with fields (min, max). The other three are fieldless and
// just become their default value.
bool read_numeric_operator(JsonReader& r, NumericOperator& out) {
    return read_union<NumericOperator>(r,
                                       Overloaded{
                                           [&](std::type_identity<Between>) {
                                               return read_fields_into<NumericOperator, Between>(
                                                   r, out, kMinMax, [&](Between& b, std::size_t f) {
                                                       // Field 0 fills min and field 1 fills max. No
                                                       // ordering between the two is checked here.
                                                       return read_u64(r, f == 0 ? b.min : b.max);
                                                   });
                                           },
                                           [&]<class T>(std::type_identity<T>) {
                                               // The generic overload covers Equals, GreaterThan
                                               // and LessThan; for Between, the non-template
                                               // overload above is the better match.
                                               out = T{};
                                               return true;
                                           },
                                       });
}

bool read_date_reference(JsonReader& r, DateReference& out) {
    return read_union<DateReference>(
        r, Overloaded{
               [&](std::type_identity<Absolute>) {
                   // Absolute carries its date string directly as the member value, as in
                   // {"Absolute":"..."}, not as a record of fields.
                   Absolute absolute;
                   if (!read_date_time(r, absolute.at))
                       return false;
                   out = absolute;
                   return true;
               },
               [&](std::type_identity<Relative>) {
                   // Relative is a one-field record, so both {"days":3} and [3] are accepted.
                   return read_fields_into<DateReference, Relative>(
                       r, out, kDays,
                       [&](Relative& relative, std::size_t) { return read_i32(r, relative.days); });
               },
           });
}

bool read_group_strategy(JsonReader& r, GroupStrategy& out) {
    return read_union<GroupStrategy>(r, Overloaded{
                                            [&](std::type_identity<Date>) {
                                                return read_fields_into<GroupStrategy, Date>(
                                                    r, out, kFormat, [&](Date& date, std::size_t) {
                                                        // The format text is stored as given; its pattern is
                                                        // not checked here.
                                                        return read_text(r, date.format);
                                                    });
                                            },
                                            [&]<class T>(std::type_identity<T>) {
                                                out = T{};
                                                return true;
                                            },
                                        });
}

bool read_condition(JsonReader& r, Condition& out) {
    return read_union<Condition>(
        r, Overloaded{
               [&](std::type_identity<FileExtension>) {
                   // In the field table, index 0 is the string operator and index 1 is the
                   // extension value.
                   return read_fields_into<Condition, FileExtension>(
                       r, out, kOperatorValue, [&](FileExtension& c, std::size_t f) {
                           return f == 0 ? read_string_operator(r, c.op) : read_text(r, c.value);
                       });
               },
               [&](std::type_identity<FileName>) {
                   return read_fields_into<Condition, FileName>(
                       r, out, kOperatorPattern, [&](FileName& c, std::size_t f) {
                           return f == 0 ? read_string_operator(r, c.op) : read_text(r, c.pattern);
                       });
               },
               [&](std::type_identity<FileSize>) {
                   return read_fields_into<Condition, FileSize>(
                       r, out, kOperatorBytes, [&](FileSize& c, std::size_t f) {
                           // The numeric operator is itself a tagged union, so a size reads as,
                           // for example, {"operator":{"Between":{"min":1,"max":9}},"bytes":0}.
                           return f == 0 ? read_numeric_operator(r, c.op) : read_u64(r, c.bytes);
                       });
               },
               [&](std::type_identity<DateModified>) {
                   return read_fields_into<Condition, DateModified>(
                       r, out, kOperatorReference, [&](DateModified& c, std::size_t f) {
                           return f == 0 ? read_date_operator(r, c.op)
                                         : read_date_reference(r, c.reference);
                       });
               },
           });
}

// Move and Copy have the same shape, so one generic lambda constrained by requires serves both;
// Rename, Delete and GroupBy have their own handlers.
bool read_action(JsonReader& r, Action& out) {
    return read_union<Action>(
        r, Overloaded{
               [&]<class T>(std::type_identity<T>)
                   requires(std::is_same_v<T, Move> || std::is_same_v<T, Copy>)
               {
                   return read_fields_into<Action, T>(r, out, kDestination, [&](T& a, std::size_t) {
        return read_path(r, a.destination);
                   });
}
,
    [&](std::type_identity<Rename>) {
        return read_fields_into<Action, Rename>(
            r, out, kPattern, [&](Rename& a, std::size_t) { return read_text(r, a.pattern); });
    },
    [&](std::type_identity<Delete>) {
        out = Delete{};
        return true;
    },
    [&](std::type_identity<GroupBy>) {
        return read_fields_into<Action, GroupBy>(r, out, kStrategy, [&](GroupBy& a, std::size_t) {
            return read_group_strategy(r, a.strategy);
        });
    },
}  // namespace json
);
}  // namespace dovrel::model

// A plain JSON array of actions, in list order.
bool read_action_list(JsonReader& r, std::vector<Action>& out) {
    return read_list(r, out, read_action);
}

// Nested groups make this reader recursive. The depth stays bounded because each level passes
// through enter in read_record and read_list.
bool read_condition_group(JsonReader& r, ConditionGroup& out) {
    static constexpr std::array<std::string_view, 3> kFields{"operator", "conditions",
                                                             "nested_groups"};
    // These two texts name the record in wrong-kind and length messages.
    return read_record(r, "struct ConditionGroup", "struct ConditionGroup with 3 elements", kFields,
                       [&](std::size_t f) {
                           switch (f) {
                               case 0:
                                   return read_logical_operator(r, out.op);
                               case 1:
                                   return read_list(r, out.conditions, read_condition);
                           }
                           // Index 2, the only index left: the nested groups.
                           return read_list(r, out.nested_groups, read_condition_group);
                       });
}

// out is filled field by field as the fields arrive; the whole-text wrapper discards it if
// anything fails.
bool read_rule(JsonReader& r, Rule& out) {
    static constexpr std::array<std::string_view, 9> kFields{
        "id",         "folder_id", "name",       "enabled",    "priority",
        "conditions", "actions",   "created_at", "modified_at"};
    // Nine fields, read either as an object keyed by name or as a nine-element array in the order
    // of kFields.
    return read_record(r, "struct Rule", "struct Rule with 9 elements", kFields,
                       [&](std::size_t f) {
                           switch (f) {
                               case 0:
                                   return read_uuid(r, out.id);
                               case 1:
                                   return read_text(r, out.folder_id);
                               case 2:
                                   return read_text(r, out.name);
                               case 3:
                                   return read_bool(r, out.enabled);
                               case 4:
                                   return read_i32(r, out.priority);
                               case 5:
                                   return read_condition_group(r, out.conditions);
                               case 6:
                                   return read_action_list(r, out.actions);
                               case 7:
                                   return read_stored_date_time(r, out.created_at);
                           }
                           // Index 8, the last one: modified_at, under the same year limit as
                           // created_at.
                           return read_stored_date_time(r, out.modified_at);
                       });
}

}  // namespace json

namespace {

// One whole text: the value, then nothing but whitespace.
template <typename T, typename Read>
[[nodiscard]] std::expected<T, std::string> read_whole(std::string_view text, Read&& read) {
    // A fresh reader per call holds the position and the one message for this text.
    json::JsonReader reader(text);
    T value;
    // end_of_text is checked after a successful read, so a valid value followed by anything other
    // than whitespace still fails.
    if (!read(reader, value) || !reader.end_of_text())
        return std::unexpected(reader.message());
    return value;
}

}  // namespace

// The JsonReader-based reader from the json namespace, wrapped to take and judge one whole text.
std::expected<Rule, std::string> read_rule(std::string_view text) {
    return read_whole<Rule>(text, json::read_rule);
}

std::expected<ConditionGroup, std::string> read_condition_group(std::string_view text) {
    return read_whole<ConditionGroup>(text, json::read_condition_group);
}

std::expected<std::vector<Action>, std::string> read_action_list(std::string_view text) {
    return read_whole<std::vector<Action>>(text, json::read_action_list);
}

}  // namespace dovrel::model
