/*
 * Tests the Linux autostart support: where the desktop entry file goes, how Exec arguments are
 * quoted, and what entry text is written. It also checks how enable_autostart, disable_autostart
 * and autostart_is_enabled act on a file in a temporary folder. The end-to-end test writes an
 * entry for a shell script under a folder with awkward characters, lets GIO launch it, and waits
 * for the script to record the arguments it received. TempDir gives each test its own folder and
 * removes it, with everything in it, when the test ends.
 */
#include "shell/autostart.hpp"

#include <gio/gdesktopappinfo.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace dovrel::shell;

class TempDir {
  public:
    // mkdtemp replaces the trailing XXXXXX in place and creates the folder, which is why it is
    // given a writable copy of the pattern.
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "dovrel-autostart-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    // The error_code overload of remove_all keeps the destructor from throwing when removal fails.
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// Reads the whole file as bytes; a missing file yields an empty string, so the launch test fails
// on a comparison rather than an exception.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(Autostart, TheEntryLivesInTheConfigurationFoldersAutostartFolder) {
    struct Case {
        std::optional<std::string> xdg_config_home;
        std::optional<std::string> home;
        std::string expected;
    };
    // XDG_CONFIG_HOME is used only when set to an absolute path; unset, empty or relative values
    // fall back to .config under HOME.
    const Case cases[] = {
        {"/cfg", "/home/ann", "/cfg/autostart/com.dovrel.app.desktop"},
        {std::nullopt, "/home/ann", "/home/ann/.config/autostart/com.dovrel.app.desktop"},
        {"", "/home/ann", "/home/ann/.config/autostart/com.dovrel.app.desktop"},
        {"relative/cfg", "/home/ann", "/home/ann/.config/autostart/com.dovrel.app.desktop"},
    };
    for (const auto& c : cases) {
        const auto path = autostart_entry_path({c.xdg_config_home, c.home}, "com.dovrel.app");
        ASSERT_TRUE(path);
        EXPECT_EQ(path->string(), c.expected);
    }
    // Without a usable config home, HOME must be set, non-empty and absolute; a relative HOME such
    // as "home" fails just like an unset one.
    for (const auto& home : {std::optional<std::string>{}, std::optional<std::string>{""},
                             std::optional<std::string>{"home"}})
        EXPECT_EQ(autostart_entry_path({std::nullopt, home}, "com.dovrel.app").error(),
                  "could not find the configuration folder: HOME is not set");
}

TEST(Autostart, ExecArgumentsAreQuotedWhereTheFormatReservesCharacters) {
    struct Case {
        const char* argument;
        const char* written;
    };
    // Plain arguments are written as they are. An empty argument, or one with a space, quote,
    // backslash, dollar, backtick, apostrophe or shell punctuation, is put in double quotes, with
    // quote, dollar, backtick and backslash each escaped by a backslash. A percent sign is doubled
    // and needs no quotes.
    const Case cases[] = {
        {"--flag1", "--flag1"},
        {"/usr/bin/dovrel", "/usr/bin/dovrel"},
        {"", "\"\""},
        {"/opt/my apps/dovrel", "\"/opt/my apps/dovrel\""},
        {"/opt/a\"b/dovrel", "\"/opt/a\\\"b/dovrel\""},
        {"/opt/$HOME/`x`/dovrel", "\"/opt/\\$HOME/\\`x\\`/dovrel\""},
        {"/opt/back\\slash", "\"/opt/back\\\\slash\""},
        {"/opt/100%/dovrel", "/opt/100%%/dovrel"},
        {"/opt/it's/dovrel", "\"/opt/it's/dovrel\""},
        {"/opt/a;b|c&d", "\"/opt/a;b|c&d\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(exec_argument(c.argument), c.written) << c.argument;
}

TEST(Autostart, TheEntryRunsTheProgramWithTheLaunchArguments) {
    const std::vector<std::string> arguments{"--flag1", "--flag2"};
    // The program is quoted even though exec_argument leaves this path bare, while the launch
    // arguments appear bare.
    EXPECT_EQ(autostart_entry_text("Dovrel", "/usr/bin/dovrel", arguments),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Version=1.0\n"
              "Name=Dovrel\n"
              "Exec=\"/usr/bin/dovrel\" --flag1 --flag2\n"
              "Terminal=false\n"
              "StartupNotify=false\n"
              "X-GNOME-Autostart-enabled=true\n");
    // A backslash is escaped twice: once for the Exec quoting, once for the key file.
    const std::string text = autostart_entry_text("Dovrel", "/opt/a\\b\nc", arguments);
    // The newline in the path is written as a backslash and an n, so the Exec value stays on one
    // line.
    EXPECT_NE(text.find("Exec=\"/opt/a\\\\\\\\b\\nc\" --flag1 --flag2\n"), std::string::npos)
        << text;
}

// The strongest check of the quoting: GIO, as a desktop session would, launches an entry
// whose program lives in a folder with every awkward character, and the program sees the
// two arguments.
TEST(Autostart, ADesktopSessionLaunchesTheEntryAsWritten) {
    const TempDir dir;
    // (No "%": GLib looks for the program before it undoes the "%%" that the format asks for.)
    const fs::path folder = dir.path() / "my \"apps\" $HOME `x` it's \\ ;|&";
    fs::create_directories(folder);
    const fs::path program = folder / "dovrel";
    const fs::path seen = dir.path() / "argv.txt";
    {
        // The script writes $0 and each argument on its own line to a temporary file and then
        // renames it, so the test never reads a half-written file.
        std::ofstream script(program);
        script << "#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > '"
               << seen.string() << ".tmp' && mv '" << seen.string() << ".tmp' '" << seen.string()
               << "'\n";
    }
    // owner_all replaces the permissions with read, write and execute for the owner only, which
    // lets the script run.
    fs::permissions(program, fs::perms::owner_all);
    const fs::path entry = dir.path() / "config" / "autostart" / "com.dovrel.app.desktop";
    const std::vector<std::string> arguments{"--flag1", "--flag2"};
    ASSERT_TRUE(
        enable_autostart(entry, autostart_entry_text("Dovrel", program.string(), arguments)));

    // GIO parses the entry's key file and Exec line the way a desktop session would.
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
    ASSERT_NE(info, nullptr);
    GError* error = nullptr;
    // Launching spawns the script without waiting for it to finish, hence the polling below.
    const gboolean launched = g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error);
    // The info object is released before the assertion, so a failed launch does not leak it.
    g_object_unref(info);
    ASSERT_TRUE(launched) << (error ? error->message : "");

    // Polls every 20 ms for up to 20 seconds; the file appears only through the script's final
    // rename.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(seen) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // $0 must be the full program path, which shows the quoted path reached the shell in one
    // piece, followed by the two arguments.
    EXPECT_EQ(read_file(seen), program.string() + "\n--flag1\n--flag2\n");
}

TEST(Autostart, EnableWritesTheEntryDisableRemovesItAndBothMayRepeat) {
    const TempDir dir;
    const fs::path entry = dir.path() / "config" / "autostart" / "com.dovrel.app.desktop";
    // An absent entry reads as disabled, and disabling it is not an error.
    EXPECT_EQ(autostart_is_enabled(entry), false);
    EXPECT_TRUE(disable_autostart(entry));

    ASSERT_TRUE(enable_autostart(entry, "first"));
    EXPECT_EQ(autostart_is_enabled(entry), true);
    // Enabling again replaces the text rather than failing or appending.
    ASSERT_TRUE(enable_autostart(entry, "second"));
    EXPECT_EQ(read_file(entry), "second");
    // The entry ends up with mode 0644: owner read-write, group and others read-only.
    EXPECT_EQ(fs::status(entry).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
    // Nothing but the entry is left in the folder: the temporary file was renamed.
    EXPECT_EQ(std::distance(fs::directory_iterator(entry.parent_path()), fs::directory_iterator()),
              1);

    ASSERT_TRUE(disable_autostart(entry));
    EXPECT_EQ(autostart_is_enabled(entry), false);
    // A second disable succeeds too, so callers need not check first.
    EXPECT_TRUE(disable_autostart(entry));
}

TEST(Autostart, AFolderThatCannotBeMadeFailsWithTheSystemsText) {
    const TempDir dir;
    // A plain file named config blocks creating the folders the entry would go in.
    std::ofstream(dir.path() / "config") << "a file where the folder should be";
    const fs::path entry = dir.path() / "config" / "autostart" / "com.dovrel.app.desktop";
    const auto written = enable_autostart(entry, "text");
    ASSERT_FALSE(written);
    // The error is the system's message followed by an "(os error N)" code.
    EXPECT_THAT(written.error(), testing::MatchesRegex(".+ \\(os error [0-9]+\\)"));
    EXPECT_EQ(autostart_is_enabled(entry), false);
    EXPECT_TRUE(disable_autostart(entry));
}

TEST(Autostart, TheRunningProgramsPathIsAbsolute) {
    const auto path = current_program_path();
    ASSERT_TRUE(path);
    EXPECT_TRUE(fs::path(*path).is_absolute());
    EXPECT_TRUE(fs::exists(*path));
}

}  // namespace
