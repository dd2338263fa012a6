// The rule reader against a public corpus of JSON parsing cases, when it is at hand: a
// folder named by DOVREL_JSON_SUITE (default: the shared test data beside the project)
// holding test_parsing/{y,n,i}_*.json. Skipped when the folder is absent.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "model/rule_json.hpp"

namespace {

namespace fs = std::filesystem;
using dovrel::model::read_rule;

fs::path suite_folder() {
    const char* named = std::getenv("DOVREL_JSON_SUITE");
    return fs::path(named ? named : "/work/shared/testdata/json-test-suite") / "test_parsing";
}

std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// `text` as the value of an unknown key in front of an otherwise valid rule.
std::string under_unknown_key(const std::string& text) {
    return R"({"x":)" + text +
           R"(,"id":"6f1c1b3e-8a2b-4c6d-9e0f-1a2b3c4d5e6f","folder_id":"/in","name":"n",)"
           R"("enabled":true,"priority":0,"conditions":{"operator":"And","conditions":[],)"
           R"("nested_groups":[]},"actions":[],"created_at":"2024-05-01T10:00:00Z",)"
           R"("modified_at":"2024-05-01T10:00:00Z"})";
}

bool is_syntax_message(const std::string& message) {
    static const std::set<std::string> kSyntax{
        "EOF while parsing a value",
        "EOF while parsing a list",
        "EOF while parsing an object",
        "EOF while parsing a string",
        "expected `:`",
        "expected `,` or `]`",
        "expected `,` or `}`",
        "expected ident",
        "expected value",
        "invalid escape",
        "invalid number",
        "number out of range",
        "invalid unicode code point",
        "control character (\\u0000-\\u001F) found while parsing a string",
        "key must be a string",
        "lone leading surrogate in hex escape",
        "unexpected end of hex escape",
        "trailing comma",
        "trailing characters",
        "recursion limit exceeded",
    };
    return kSyntax.contains(message.substr(0, message.rfind(" at line ")));
}

TEST(JsonTestSuite, ReaderMeetsThePublicCorpus) {
    const fs::path folder = suite_folder();
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        GTEST_SKIP() << "no JSON test suite at " << folder;
    int files = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        const std::string text = contents(entry.path());
        ++files;
        const auto whole = read_rule(text);
        const auto embedded = read_rule(under_unknown_key(text));
        if (name.starts_with("n_")) {
            EXPECT_FALSE(whole) << name;
            EXPECT_FALSE(embedded) << name;
        } else if (name.starts_with("y_")) {
            EXPECT_TRUE(embedded) << name << ": " << embedded.error();
            ASSERT_FALSE(whole) << name;
            EXPECT_FALSE(is_syntax_message(whole.error())) << name << ": " << whole.error();
        }
        // i_ files: any answer will do, so long as there is one.
    }
    EXPECT_GT(files, 300);
}

}  // namespace
