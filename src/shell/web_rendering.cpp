#include "shell/web_rendering.hpp"

namespace dovrel::shell {

namespace {

// Against WebKit's default of up to 3 GB: its monitor then releases caches and collects
// garbage once a process holds a third of this, where the idle web process holds some 60 MB.
// It is no ceiling: nothing is refused or ended at any size.
constexpr WebMemoryLimits kSoftwareLimits{.limit_mb = 100};

bool asks_for_software(const std::optional<std::string>& value) {
    return value && !value->empty() && *value != "0";
}

}  // namespace

WebRendering choose_web_rendering(const GraphicsProbe& probe) {
    if (probe.render_node && !asks_for_software(probe.always_software))
        return {};
    return WebRendering{.paint_on_cpu = !probe.cpu_painting.has_value(),
                        .memory = kSoftwareLimits,
                        .damage_tracking = true};
}

}  // namespace dovrel::shell
