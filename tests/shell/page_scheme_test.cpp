/*
 * Checks how a URL is judged to be one of the program's own pages or only to use its scheme. It
 * also checks how the automation option is read from the arguments, and when the environment
 * yields the missing-display message.
 */
#include "shell/page_scheme.hpp"

#include <gtest/gtest.h>

#include "shell/launch.hpp"

namespace {

using namespace dovrel::shell;

TEST(PageScheme, OwnPagesAreTheSchemeAndHostOfTheProgram) {
    struct Case {
        const char* url;
        bool own;
        bool scheme;
    };
    // The scheme's letter case does not matter, but the host must be exactly localhost. A longer
    // host, user info, a port or the form without "//" keeps the scheme yet is not an own page,
    // and dovrelx is another scheme altogether.
    const Case cases[] = {
        {"dovrel://localhost/", true, true},
        {"dovrel://localhost", true, true},
        {"dovrel://localhost/#/activity", true, true},
        {"dovrel://localhost?x=1", true, true},
        {"DOVREL://localhost/", true, true},
        {"dovrel://localhost.evil.example/", false, true},
        {"dovrel://evil@localhost/", false, true},
        {"dovrel://localhost:8080/", false, true},
        {"dovrel:localhost/", false, true},
        {"dovrelx://localhost/", false, false},
        {"https://localhost/", false, false},
        {"file:///tmp/dropped.txt", false, false},
        {"about:blank", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_own_page_url(c.url), c.own) << c.url;
        EXPECT_EQ(has_page_scheme(c.url), c.scheme) << c.url;
    }
}

TEST(Launch, AutomationIsAnOptionOfTheAutomationBuildAloneAndOtherArgumentsChangeNothing) {
    // argv[0] is never read as an option, so --automation counts only after the program name, and
    // only when the second argument, the automation-build flag, is true.
    const char* with[] = {"dovrel", "--flag1", "--automation", "--flag2"};
    const char* without[] = {"dovrel", "--flag1", "--flag2"};
    const char* as_program_name[] = {"--automation"};
    EXPECT_TRUE(read_launch_options(with, true).automation);
    EXPECT_FALSE(read_launch_options(with, false).automation);
    EXPECT_FALSE(read_launch_options(without, true).automation);
    EXPECT_FALSE(read_launch_options(as_program_name, true).automation);
    EXPECT_FALSE(read_launch_options({}, true).automation);
}

TEST(Launch, NoDisplayIsOnePlainLine) {
    const auto missing = missing_display_message(nullptr, nullptr);
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing,
              "Dovrel needs a graphical display; none was found (DISPLAY and WAYLAND_DISPLAY "
              "are unset). Run it under a desktop session or with xvfb-run.");
    // An empty value counts as unset, and either variable being set is enough to run.
    EXPECT_TRUE(missing_display_message("", ""));
    EXPECT_FALSE(missing_display_message(":0", nullptr));
    EXPECT_FALSE(missing_display_message(nullptr, "wayland-0"));
}

}  // namespace
