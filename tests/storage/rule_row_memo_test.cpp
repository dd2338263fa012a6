// Loads of the rules table through a memo give what loads without one give, whatever
// changed in the table between them.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/date_time.hpp"
#include "model/uuid.hpp"
#include "storage/database.hpp"
#include "storage/rules_table.hpp"
#include "support/temp_folder.hpp"

namespace {

using namespace dovrel::storage;
using dovrel::model::DateTime;
using dovrel::model::Rule;
using dovrel::testing::TempFolder;

class RuleRowMemoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto opened = init_database(tmp_.path());
        ASSERT_TRUE(opened.has_value()) << opened.error().message;
        pool_.emplace(std::move(*opened));
    }

    Rule saved(std::string name) {
        Rule rule;
        rule.id = dovrel::model::new_uuid_v4();
        rule.folder_id = "/inbox";
        rule.name = std::move(name);
        rule.created_at = DateTime{1'704'164'645, 0};
        rule.modified_at = rule.created_at;
        EXPECT_TRUE(save_rule(*pool_, rule).has_value());
        return rule;
    }

    // The outcomes of a load through the memo and of one without, as texts to compare.
    void expect_same_loads() {
        const auto plain = load_rules(*pool_, dovrel::model::parse_date_time_lenient_utc);
        const auto memoized = load_rules(*pool_, dovrel::model::parse_date_time_lenient_utc, memo_);
        ASSERT_TRUE(plain.has_value());
        ASSERT_TRUE(memoized.has_value());
        EXPECT_EQ(**memoized, *plain);
    }

    TempFolder tmp_;
    std::optional<DbPool> pool_;
    RuleRowMemo memo_;
};

TEST_F(RuleRowMemoTest, EveryChangeBetweenLoadsIsSeen) {
    expect_same_loads();  // empty
    auto first = saved("first");
    saved("second");
    expect_same_loads();
    expect_same_loads();  // unchanged

    first.name = "first, renamed";  // saved again: moves last
    ASSERT_TRUE(save_rule(*pool_, first).has_value());
    expect_same_loads();

    ASSERT_TRUE(pool_->execute("UPDATE rules SET enabled = 0 WHERE name = 'second'"));
    expect_same_loads();
    ASSERT_TRUE(pool_->execute("UPDATE rules SET conditions = '{' WHERE name = 'second'"));
    expect_same_loads();  // the undecodable row's error, as without the memo
    ASSERT_TRUE(pool_->execute("DELETE FROM rules WHERE name = 'second'"));
    saved("third");
    expect_same_loads();
}

TEST_F(RuleRowMemoTest, AnotherDateReaderDecodesAfresh) {
    saved("r");
    ASSERT_TRUE(pool_->execute("UPDATE rules SET created_at = '2024-01-02T05:04:05+02:00'"));
    const auto lenient = load_rules(*pool_, dovrel::model::parse_date_time_lenient_utc, memo_);
    ASSERT_TRUE(lenient.has_value());
    EXPECT_FALSE((**lenient)[0].has_value());  // the engine's reader wants UTC
    const auto strict = load_rules(*pool_, dovrel::model::parse_date_time_strict, memo_);
    ASSERT_TRUE(strict.has_value());
    ASSERT_TRUE((**strict)[0].has_value());
    EXPECT_EQ((**strict)[0]->created_at, (DateTime{1'704'164'645, 0}));
}

}  // namespace
