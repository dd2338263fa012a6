// The rule texts that the page's editors send (written by the page's own tests into
// tests/contract/rule_fixtures) must be read by the rule reader and written back as the very
// same text, so that what the page builds and what the back end stores and lists agree.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "model/rule_json.hpp"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> fixture_files() {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(DOVREL_RULE_FIXTURES_DIR, ec))
        if (entry.path().extension() == ".json")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The page's clock always writes three fraction digits; the writer leaves out a fraction of
// zero. The two texts name the same instant, so that one difference is allowed.
std::string as_written_back(std::string text) {
    const std::string zero_fraction = ".000Z\"";
    for (auto at = text.find(zero_fraction); at != std::string::npos;
         at = text.find(zero_fraction, at))
        text.replace(at, zero_fraction.size(), "Z\"");
    return text;
}

TEST(PageRuleContract, FixturesArePresent) {
    EXPECT_FALSE(fixture_files().empty()) << "no rule texts in " << DOVREL_RULE_FIXTURES_DIR;
}

class PageRule : public testing::TestWithParam<fs::path> {};

TEST_P(PageRule, IsReadAndWrittenBackUnchanged) {
    const std::string text = contents(GetParam());
    ASSERT_FALSE(text.empty());
    const auto rule = dovrel::model::read_rule(text);
    ASSERT_TRUE(rule.has_value()) << rule.error();
    std::string out;
    ASSERT_TRUE(dovrel::model::write_rule(*rule, out).has_value());
    EXPECT_EQ(out, as_written_back(text));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PageRule, testing::ValuesIn(fixture_files()),
                         [](const testing::TestParamInfo<fs::path>& info) {
                             std::string name = info.param.stem().string();
                             std::replace_if(
                                 name.begin(), name.end(),
                                 [](char c) {
                                     return !std::isalnum(static_cast<unsigned char>(c));
                                 },
                                 '_');
                             return name;
                         });

}  // namespace
