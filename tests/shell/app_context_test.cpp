/*
 * Checks the application context that build_context assembles from an empty asset table. This
 * covers the configuration's identity fields and its single main window, the package metadata with
 * its parsed version, and the permission table. It also samples the built-in window icon's pixels
 * and pins which strings parse_semantic_version accepts.
 */
#include "shell/app_context.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace dovrel::shell;

TEST(AppContext, CarriesTheIdentityTheOneWindowAndThePermissionSet) {
    // An empty AssetTable is enough to build the context, so none of the values below come from
    // asset contents.
    const auto built = build_context(AssetTable{});
    ASSERT_TRUE(built) << built.error();
    const AppContext& context = *built;
    EXPECT_EQ(context.config.product_name, "Dovrel");
    EXPECT_EQ(context.config.version, "0.1.0");
    EXPECT_EQ(context.config.identifier, "com.dovrel.app");
    EXPECT_FALSE(context.config.security.content_security_policy);
    ASSERT_EQ(context.config.windows.size(), 1u);
    const WindowSettings& window = context.config.windows.front();
    EXPECT_EQ(window.label, "main");
    EXPECT_EQ(window.page, "index.html");
    EXPECT_EQ(window.title, "Dovrel");
    EXPECT_EQ(window.width, 800);
    EXPECT_EQ(window.height, 600);
    EXPECT_TRUE(window.resizable && window.closable && window.visible);

    EXPECT_EQ(context.package.name, "Dovrel");
    EXPECT_EQ(context.package.version, (SemanticVersion{0, 1, 0, "", ""}));
    EXPECT_EQ(context.package.authors, "Kestrune");
    EXPECT_EQ(context.package.description, "Dovrel - Smart Folder Organizer");
    EXPECT_EQ(context.package.package_name, "dovrel");
    // The same 98 grants that the access-table tests count.
    EXPECT_EQ(context.access.granted.size(), 98u);
    EXPECT_EQ(context.access.namespace_scopes.count("opener"), 1u);
}

TEST(AppContext, TheWindowIconIsOpaqueWithADarkGroundAndALightFigure) {
    const WindowIcon& icon = window_icon();
    // 4096 bytes are 1024 pixels of four bytes each, read below as red, green, blue and alpha.
    ASSERT_EQ(icon.size(), 4096u);
    int dark = 0;
    int light = 0;
    for (std::size_t i = 0; i < icon.size(); i += 4) {
        EXPECT_EQ(icon[i + 3], 255);
        const int sum = icon[i] + icon[i + 1] + icon[i + 2];
        // A pixel counts as dark when its three colour bytes sum to under 300, and as light above
        // 600, out of a possible 765.
        dark += sum < 300;
        light += sum > 600;
        // Inside the square the colour leans to blue-violet.
        if (sum < 300) {
            EXPECT_GT(icon[i + 2], icon[i + 1]);
        }
    }
    EXPECT_GT(dark, 400);
    EXPECT_GT(light, 40);
}

TEST(SemanticVersion, ReadsNumbersPreReleaseAndBuild) {
    EXPECT_EQ(parse_semantic_version("0.1.0"), (SemanticVersion{0, 1, 0, "", ""}));
    EXPECT_EQ(parse_semantic_version("10.20.30-rc.1+build.5"),
              (SemanticVersion{10, 20, 30, "rc.1", "build.5"}));
    EXPECT_EQ(parse_semantic_version("1.0.0+exp.sha.5114f85"),
              (SemanticVersion{1, 0, 0, "", "exp.sha.5114f85"}));
    // Refused: too few or too many parts, leading zeros, letters, an empty pre-release, build or
    // dot-separated identifier, a minus sign before a number, surrounding spaces, and a
    // twenty-digit major number.
    for (const char* bad :
         {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "a.b.c", "1.2.3-", "1.2.3+", "1.2.3-a..b",
          "1.2.-3", " 1.2.3", "1.2.3 ", "99999999999999999999.0.0"})
        EXPECT_FALSE(parse_semantic_version(bad)) << bad;
}

}  // namespace
