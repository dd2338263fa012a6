/*
 * Reads JSON into a JsonValue tree by recursive descent over model::json::JsonReader.
 * read_json_value looks at the next token, picks object, array, string, literal or number, and
 * calls itself for each member and element. read_json asks for exactly one value in the whole
 * text, and read_json_file loads a file first. JsonValue's lookups let a test walk the tree
 * without checking kinds: a missing key or a member of another kind gives back an empty or zero
 * result instead of failing.
 */
#pragma once
// Any JSON text read into a plain tree, for tests that read the committed contract files.
// Numbers are kept as the reader classifies them; objects keep their members in order.

#include <cstdint>
#include <expected>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "model/json_reader.hpp"

namespace dovrel::testing {

struct JsonValue {
    using Array = std::vector<JsonValue>;
    using Object = std::vector<std::pair<std::string, JsonValue>>;
    std::variant<std::nullptr_t, bool, model::json::JsonNumber, std::string, Array, Object> value;

    // Searches the members in their stored order, so with a repeated key the first one wins; on
    // anything but an object it finds nothing.
    const JsonValue* find(std::string_view key) const {
        if (const auto* members = std::get_if<Object>(&value))
            for (const auto& [name, member] : *members)
                if (name == key)
                    return &member;
        return nullptr;
    }
    // The member `key` of an object as text, number or list; empty or 0 when it is not one.
    std::string text(std::string_view key) const {
        const JsonValue* member = find(key);
        const auto* text = member ? std::get_if<std::string>(&member->value) : nullptr;
        return text ? *text : std::string();
    }
    std::int64_t integer(std::string_view key) const {
        const JsonValue* member = find(key);
        const auto* number =
            member ? std::get_if<model::json::JsonNumber>(&member->value) : nullptr;
        // A Float-kind number gives 0, like a missing key; negative integers come from
        // negative_value, the others from unsigned_value.
        if (!number || number->kind == model::json::JsonNumber::Kind::Float)
            return 0;
        return number->kind == model::json::JsonNumber::Kind::Unsigned
                   ? static_cast<std::int64_t>(number->unsigned_value)
                   : number->negative_value;
    }
    const Array& list(std::string_view key) const {
        // The fallback is static so the returned reference stays valid after the call; every miss
        // shares this one empty array.
        static const Array none;
        const JsonValue* member = find(key);
        const auto* array = member ? std::get_if<Array>(&member->value) : nullptr;
        return array ? *array : none;
    }
    const JsonValue& object(std::string_view key) const {
        // The fallback is an empty object, so chained lookups such as object("a").text("b") keep
        // giving empty results.
        static const JsonValue none{Object{}};
        const JsonValue* member = find(key);
        // The member is returned whatever its kind; a non-object one still answers every lookup
        // with nothing, because find only searches objects.
        return member ? *member : none;
    }
};

namespace detail {

inline bool read_json_value(model::json::JsonReader& r, JsonValue& out) {
    const int c = r.peek_token();
    if (c == '{') {
        if (!r.enter())
            return false;
        r.advance();
        JsonValue::Object members;
        // The callback reads the colon and the member's value itself; returning false stops the
        // members, and that result reaches close_members through members_read.
        const bool members_read = r.read_members([&](std::string key) {
            JsonValue member;
            if (!r.read_colon() || !read_json_value(r, member))
                return false;
            members.emplace_back(std::move(key), std::move(member));
            return true;
        });
        // The members read so far are stored even when reading failed; read_json then returns the
        // message instead of the value.
        out.value = std::move(members);
        return r.close_members('}', members_read);
    }
    if (c == '[') {
        if (!r.enter())
            return false;
        r.advance();
        JsonValue::Array elements;
        bool first = true;
        for (;;) {
            bool more = false;
            // next_element reports through `more` whether another element follows; the loop ends
            // when none does.
            if (!r.next_element(first, more))
                return false;
            if (!more)
                break;
            JsonValue element;
            if (!read_json_value(r, element))
                return false;
            elements.push_back(std::move(element));
        }
        out.value = std::move(elements);
        // Passes true because any failure inside the array has already returned false.
        return r.close_members(']', true);
    }
    if (c == '"') {
        std::string text;
        if (!r.read_string(text))
            return false;
        out.value = std::move(text);
        return true;
    }
    if (c == 't' || c == 'f') {
        const bool yes = c == 't';
        out.value = yes;
        return r.read_literal(yes ? "true" : "false");
    }
    if (c == 'n') {
        out.value = nullptr;
        return r.read_literal("null");
    }
    // Any other first character is tried as a number, so stray text fails inside read_number.
    model::json::JsonNumber number;
    if (!r.read_number(number))
        return false;
    out.value = number;
    return true;
}

}  // namespace detail

// The whole text as one value, or the reader's message.
inline std::expected<JsonValue, std::string> read_json(std::string_view text) {
    model::json::JsonReader r(text);
    JsonValue value;
    // end_of_text must also hold, so a value followed by more text fails with the reader's
    // message.
    if (!detail::read_json_value(r, value) || !r.end_of_text())
        return std::unexpected(r.message());
    return value;
}

inline std::expected<JsonValue, std::string> read_json_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gets its own message rather than a reader message.
    if (!in)
        return std::unexpected("cannot open " + path);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return read_json(text);
}

}  // namespace dovrel::testing
