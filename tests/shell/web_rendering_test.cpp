/*
 * Tests choose_web_rendering, which picks CPU painting, memory limits and damage tracking from a
 * GraphicsProbe. The probe holds whether a render node exists, the user's painting setting and
 * Mesa's software setting.
 */
#include "shell/web_rendering.hpp"

#include <gtest/gtest.h>

namespace {

using dovrel::shell::choose_web_rendering;
using dovrel::shell::GraphicsProbe;

TEST(WebRendering, PaintsOnTheProcessorOnlyWhereNoHardwareCanDraw) {
    struct Case {
        const char* name;
        GraphicsProbe probe;
        bool paint_on_cpu;
        bool memory_limits;
    };
    // Software rendering counts as asked for only with "1" or "true", not with "0" or an empty
    // value. The software road then brings memory limits, but CPU painting is chosen only where
    // the user left painting unset, so a user's "0" or "1" is never overridden.
    const Case cases[] = {
        {"a render node: WebKit's defaults", {true, std::nullopt, std::nullopt}, false, false},
        {"a render node, software not asked for", {true, std::nullopt, "0"}, false, false},
        {"a render node, empty software setting", {true, std::nullopt, ""}, false, false},
        {"a render node, the user's painting kept", {true, "1", std::nullopt}, false, false},
        {"no render node", {false, std::nullopt, std::nullopt}, true, true},
        {"a render node, Mesa told to render in software", {true, std::nullopt, "1"}, true, true},
        {"a render node, software asked for as true", {true, std::nullopt, "true"}, true, true},
        {"no render node, the user asked for GPU painting",
         {false, "0", std::nullopt},
         false,
         true},
        {"no render node, the user asked for CPU painting",
         {false, "1", std::nullopt},
         false,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto chosen = choose_web_rendering(c.probe);
        EXPECT_EQ(chosen.paint_on_cpu, c.paint_on_cpu);
        // Memory limits go exactly with the software road: no render node, or software asked for.
        EXPECT_EQ(chosen.memory.has_value(), c.memory_limits);
        // Damage tracking goes with the software road, whoever chose the painting.
        EXPECT_EQ(chosen.damage_tracking, c.memory_limits);
    }
}

}  // namespace
