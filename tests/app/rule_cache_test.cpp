// The folders and rules that the running back end keeps between files: whoever changes them,
// the next file is handled by the tables as they stand.

#include "engine/rule_cache.hpp"

#include <functional>

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "app_fixture.hpp"

namespace dovrel::app {
namespace {

using dovrel::testing::exists_here;
using dovrel::testing::write_file;
using testing::AppTest;
using testing::extension_is;
using testing::make_rule;
using testing::wait_until;
namespace fs = std::filesystem;

class KeptRules : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        add_folder(watched);
        // A paused folder: not watched, so only this test hands its files to the engine.
        quiet = temp / "quiet";
        fs::create_directories(quiet);
        add_folder(quiet, false);
        save(make_rule("First", quiet, {model::Move{temp / "first"}}, extension_is("txt")));
        save(make_rule("Second", quiet, {model::Move{temp / "second"}}, extension_is("txt")));
        start();
        // Another program's connections to the same file.
        auto opened =
            storage::DbPool::open(data / storage::kDatabaseFileName, storage::PoolOptions{});
        ASSERT_TRUE(opened) << opened.error().message;
        other.emplace(std::move(*opened));
    }

    // A new file of the quiet folder through the engine, as the event loop hands one over:
    // the folder under `temp` it went to, or "" when it stayed.
    std::string place_of_next_file() {
        const std::string name = "file-" + std::to_string(files++) + ".txt";
        write_file(quiet / name, "x");
        EXPECT_TRUE(process_file_guarded(app->state(), quiet / name));
        for (const char* place : {"first", "second", "third"})
            if (exists_here(temp / place / name))
                return place;
        EXPECT_TRUE(exists_here(quiet / name)) << name << " went somewhere else";
        return "";
    }

    void on(storage::DbPool& pool, const std::string& sql) {
        const auto done = pool.execute(sql);
        ASSERT_TRUE(done) << sql << ": " << done.error().message;
    }

    fs::path quiet;
    std::optional<storage::DbPool> other;

  private:
    int files = 0;
};

TEST_F(KeptRules, EveryChangeOfAnyConnectionAppliesToTheNextFile) {
    const auto third =
        make_rule("Third", quiet, {model::Move{temp / "third"}}, extension_is("TXT"));
    std::string flush_conditions;
    const struct {
        const char* name;
        std::function<void()> change;
        const char* place;
    } steps[] = {
        {"as stored", [] {}, "first"},
        {"the first rule disabled by another connection",
         [&] { on(*other, "UPDATE rules SET enabled = 0 WHERE name = 'First'"); }, "second"},
        {"the second rule deleted by another connection",
         [&] { on(*other, "DELETE FROM rules WHERE name = 'Second'"); }, ""},
        {"a rule saved by another connection",
         [&] { ASSERT_TRUE(storage::save_rule(*other, third)); }, "third"},
        // One broken row, of another folder, stops only itself.
        {"the watched folder's rule made unreadable by another connection",
         [&] {
             const auto rows = other->fetch_all("SELECT conditions FROM rules WHERE folder_id = ?",
                                                watched.native());
             ASSERT_TRUE(rows && rows->size() == 1u);
             flush_conditions = *rows->front().get<std::string>("conditions");
             on(*other,
                "UPDATE rules SET conditions = '{\"operator\":' WHERE name = 'flush' "
                "AND folder_id = '" +
                    watched.native() + "'");
         },
         "third"},
        {"that rule mended by another connection",
         [&] {
             ASSERT_TRUE(
                 other->execute("UPDATE rules SET conditions = ? WHERE name = 'flush' "
                                "AND folder_id = ?",
                                flush_conditions, watched.native()));
         },
         "third"},
        // The back end's own connections: the engine may read on the very connection that
        // wrote, which sees no commit of another.
        {"the third rule deleted by the back end",
         [&] { ASSERT_TRUE(storage::delete_rule(app->state().db, storage::stored_id(third.id))); },
         ""},
        {"the first rule saved again by the back end",
         [&] {
             save(make_rule("First", quiet, {model::Move{temp / "first"}}, extension_is("txt")));
         },
         "first"},
        {"the folder removed by another connection",
         [&] { ASSERT_TRUE(storage::delete_folder_by_path(*other, quiet.native())); }, ""},
        {"the folder added again by the back end",
         [&] {
             ASSERT_TRUE(storage::insert_folder(app->state().db, model::new_uuid_v4(),
                                                quiet.native(), model::now_utc()));
         },
         "first"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        EXPECT_EQ(place_of_next_file(), step.place);
    }
}

TEST_F(KeptRules, ARuleSavedOrDeletedByAnotherConnectionAppliesToTheNextWatchedFile) {
    settle(watched);  // the event loop has read the tables
    const auto rule = make_rule("New", watched, {model::Move{outside}}, extension_is("txt"));
    ASSERT_TRUE(storage::save_rule(*other, rule));
    write_file(watched / "a.txt", "a");
    EXPECT_TRUE(wait_until([&] { return exists_here(outside / "a.txt"); }));

    on(*other, "DELETE FROM rules WHERE name = 'New'");
    write_file(watched / "b.txt", "b");
    settle(watched);
    EXPECT_TRUE(exists_here(watched / "b.txt"));
    EXPECT_FALSE(exists_here(outside / "b.txt"));
}

// A mark tells of one connection only: a connection the pool opens while the one that last
// read is lent out starts with the same data version and no writes of its own, yet sees a
// commit that the kept tables do not hold.
TEST_F(KeptRules, ALookOnAnotherPooledConnectionReadsTheTablesAgain) {
    auto opened = storage::DbPool::open(data / storage::kDatabaseFileName, storage::PoolOptions{});
    ASSERT_TRUE(opened) << opened.error().message;
    engine::RuleCache cache;
    const auto rules_of_quiet = [&]() -> std::size_t {
        const auto tables = cache.current(*opened);
        EXPECT_TRUE(tables) << tables.error().message;
        const engine::FolderRules* folder = tables ? (*tables)->folder_of(quiet.native()) : nullptr;
        return folder != nullptr ? folder->rules.size() : 0;
    };
    const std::size_t before = rules_of_quiet();  // read on the pool's first connection
    const auto held = opened->acquire();          // that one is lent out from here on
    ASSERT_TRUE(held) << held.error().message;
    ASSERT_TRUE(storage::save_rule(
        *other, make_rule("Third", quiet, {model::Move{temp / "third"}}, extension_is("txt"))));
    EXPECT_EQ(rules_of_quiet(), before + 1);  // on a second connection, opened for this look
}

}  // namespace
}  // namespace dovrel::app
