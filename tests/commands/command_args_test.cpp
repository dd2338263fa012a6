/*
 * Tests ArgsObject::read, which parses the JSON argument text the page sends, and decode, which
 * takes one key as Text or Flag. Both return a std::expected whose error text is matched exactly.
 * Input that parses but is not an object reads without error and simply holds no key.
 * argument_error wraps a decode reason with the key and command names.
 */
#include "commands/command_args.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace dovrel::commands {
namespace {

// The error of a result, or a marker that it succeeded.
template <class T>
std::string error_of(const std::expected<T, std::string>& result) {
    // Turns success into a fixed marker so one EXPECT_EQ can check either outcome against a reason
    // text.
    return result ? std::string("<succeeded>") : result.error();
}

struct DecodeCase {
    const char* json;
    ArgType type;
    const char* reason;  // nullptr: decodes
};

// What the page may send under a key, and the reason text when it is refused.
TEST(CommandArgs, DecodesAValueOrGivesTheReadersReason) {
    // Text takes only JSON strings and Flag only booleans. null, numbers, containers and the
    // string "true" are refused, and keys match case-sensitively, so "K" leaves k missing.
    const DecodeCase cases[] = {
        {R"({"k":"text"})", ArgType::Text, nullptr},
        {R"({"k":""})", ArgType::Text, nullptr},
        {R"({"k":true})", ArgType::Flag, nullptr},
        {R"({"k":false})", ArgType::Flag, nullptr},
        {R"({"other":1})", ArgType::Text, "command cmd missing required key k"},
        {R"({"K":"x"})", ArgType::Text, "command cmd missing required key k"},
        {R"({"k":null})", ArgType::Text, "invalid type: null, expected a string"},
        {R"({"k":null})", ArgType::Flag, "invalid type: null, expected a boolean"},
        {R"({"k":5})", ArgType::Text, "invalid type: integer `5`, expected a string"},
        {R"({"k":-7})", ArgType::Text, "invalid type: integer `-7`, expected a string"},
        {R"({"k":1.5})", ArgType::Text, "invalid type: floating point `1.5`, expected a string"},
        {R"({"k":true})", ArgType::Text, "invalid type: boolean `true`, expected a string"},
        {R"({"k":[1]})", ArgType::Text, "invalid type: sequence, expected a string"},
        {R"({"k":{"a":1}})", ArgType::Text, "invalid type: map, expected a string"},
        {R"({"k":"true"})", ArgType::Flag, "invalid type: string \"true\", expected a boolean"},
        {R"({"k":1})", ArgType::Flag, "invalid type: integer `1`, expected a boolean"},
        {R"({"k":0})", ArgType::Flag, "invalid type: integer `0`, expected a boolean"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto args = ArgsObject::read(c.json);
        ASSERT_TRUE(args) << args.error();
        const auto value = args->decode("cmd", "k", c.type);
        if (c.reason == nullptr)
            EXPECT_TRUE(value) << value.error();
        else
            EXPECT_EQ(error_of(value), c.reason);
    }
}

TEST(CommandArgs, TextsAreDecodedWithTheirEscapes) {
    const auto args = ArgsObject::read(R"( { "k" : "C:\\Inbox\n\u00e9\ud83d\ude00" , "n": 1 } )");
    ASSERT_TRUE(args) << args.error();
    const auto value = args->decode("cmd", "k", ArgType::Text);
    ASSERT_TRUE(value) << value.error();
    EXPECT_EQ(std::get<std::string>(*value), "C:\\Inbox\n\xC3\xA9\xF0\x9F\x98\x80");
}

TEST(CommandArgs, OfARepeatedKeyTheLastCounts) {
    // The first k, an integer, would be refused as Text; only the last value is decoded.
    const auto args = ArgsObject::read(R"({"k":5,"k":"second"})");
    ASSERT_TRUE(args);
    EXPECT_EQ(std::get<std::string>(args->decode("cmd", "k", ArgType::Text).value()), "second");
}

TEST(CommandArgs, AnythingButAnObjectHoldsNoArgument) {
    // Every one of these, even the empty and blank texts, reads without error; decode then reports
    // the key as missing.
    for (const char* json : {"", "  ", "null", "[\"k\"]", "\"k\"", "7", "{}"}) {
        SCOPED_TRACE(json);
        const auto args = ArgsObject::read(json);
        ASSERT_TRUE(args) << args.error();
        EXPECT_EQ(error_of(args->decode("greet", "name", ArgType::Text)),
                  "command greet missing required key name");
    }
}

TEST(CommandArgs, TextThatIsNotJsonFailsWithTheReadersMessage) {
    // Positions are given as line and column, both counted from 1.
    EXPECT_EQ(error_of(ArgsObject::read("{")), "EOF while parsing an object at line 1 column 1");
    EXPECT_EQ(error_of(ArgsObject::read(R"({"k":})")), "expected value at line 1 column 6");
    EXPECT_EQ(error_of(ArgsObject::read(R"({"k":1} x)")), "trailing characters at line 1 column 9");
    EXPECT_EQ(error_of(ArgsObject::read(R"({"a":{"b":[tru]}})")),
              "expected ident at line 1 column 15");
}

TEST(CommandArgs, DeepValuesUnderOtherKeysAreReadOverWithoutLimit) {
    std::string deep = R"({"k":"v","x":)";
    // Ten thousand nested arrays under x must neither fail the read nor keep k from decoding.
    deep += std::string(10'000, '[') + std::string(10'000, ']') + "}";
    const auto args = ArgsObject::read(deep);
    ASSERT_TRUE(args) << args.error();
    EXPECT_TRUE(args->decode("cmd", "k", ArgType::Text));
}

TEST(CommandArgs, ArgumentErrorText) {
    EXPECT_EQ(argument_error("set_folder_watching_state", "enabled",
                             "invalid type: string \"true\", expected a boolean"),
              "invalid args `enabled` for command `set_folder_watching_state`: invalid type: "
              "string \"true\", expected a boolean");
}

}  // namespace
}  // namespace dovrel::commands
