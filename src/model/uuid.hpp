#pragma once
// A UUID as 16 bytes, its four accepted text forms and its one written form.
// Pure functions, callable from any thread.

#include <array>
#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace dovrel::model {

struct Uuid {
    std::array<std::uint8_t, 16> bytes{};
    friend auto operator<=>(const Uuid&, const Uuid&) = default;
};

// Reads a UUID from one of its four text forms, hexadecimal digits of either case:
// 32 digits; 8-4-4-4-12 with hyphens; that form in braces; or "urn:uuid:" and that form.
// Any version and variant, the nil UUID included, is accepted.
// On failure returns the explanation alone, without the "UUID parsing failed: " prefix,
// e.g. "invalid length: expected length 32 for simple format, found 4".
[[nodiscard]] std::expected<Uuid, std::string> parse_uuid(std::string_view text);

// The 36-character lower-case hyphenated form.
std::string format_uuid(const Uuid& id);

// A random version-4 UUID from the system's random source.
Uuid new_uuid_v4();

}  // namespace dovrel::model
