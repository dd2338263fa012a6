#pragma once
// How the window's web view draws, chosen once at start-up from what the machine offers.
//
// Where a graphics device can accelerate the drawing, WebKit's own defaults stay in force.
// Where none can, WebKit still paints the page through OpenGL, which then is Mesa's software
// renderer: it looks the same but holds some 40 to 50 MB more, for nothing. There the page is
// painted on the processor instead, with the layers still composited as before, so every
// effect of the page (the modal's backdrop blur among them) is drawn exactly as it is with
// acceleration. Switching compositing off, or the DMA-BUF renderer, would save more but lose
// the blur, so neither is chosen. The web processes also get memory-pressure limits there,
// so that what they hold beyond the page's needs is given back while the window idles, and
// WebKit is asked to composite only the parts of the window that changed (its damage
// tracking), so that a small change on the page, such as a step of the start view's pulse,
// is not paid for with a software composite of the whole window.
//
// choose_web_rendering is pure; probe_graphics reads the environment and the device nodes
// (call it on the start-up thread, before any other thread runs, since its caller then
// changes the environment).

#include <optional>
#include <string>

namespace dovrel::shell {

// What decides the choice.
struct GraphicsProbe {
    // A DRM render node (/dev/dri/renderD*) that this process may open for reading and
    // writing: the one way WebKit reaches graphics hardware here.
    bool render_node = false;
    // The value of WEBKIT_SKIA_ENABLE_CPU_RENDERING, when set: the user's own choice, kept.
    std::optional<std::string> cpu_painting;
    // The value of LIBGL_ALWAYS_SOFTWARE, when set: Mesa then renders in software anyway.
    std::optional<std::string> always_software;
};

// WebKit's memory-pressure settings, for the web processes and the network process: the
// limit against which WebKit's thresholds are reckoned (it releases caches and collects
// garbage from a third of it on, more eagerly from half of it on). Its other settings keep
// their defaults; no process is ever ended for its size.
struct WebMemoryLimits {
    unsigned limit_mb = 0;
};

struct WebRendering {
    bool paint_on_cpu = false;  // set WEBKIT_SKIA_ENABLE_CPU_RENDERING=1 for the web process
    std::optional<WebMemoryLimits> memory;  // nullopt: WebKit's defaults
    // Turn on WebKit's feature kDamageTrackingFeature where the installed WebKit has it.
    bool damage_tracking = false;
};

// The identifier of WebKit's feature (webkit_feature_get_identifier) that composites only the
// damaged parts of the window. Looked up by name at run time: WebKit versions without it have
// no such feature, and the window then draws as before.
inline constexpr const char* kDamageTrackingFeature = "UseDamagingInformationForCompositing";

// Hardware acceleration is present when a render node is usable and LIBGL_ALWAYS_SOFTWARE
// does not ask for software rendering (unset, empty or "0"); then WebKit's defaults stay.
// Without it: painting on the processor, unless WEBKIT_SKIA_ENABLE_CPU_RENDERING is set
// already (whatever its value), the memory limits and damage tracking.
[[nodiscard]] WebRendering choose_web_rendering(const GraphicsProbe& probe);

[[nodiscard]] GraphicsProbe probe_graphics();

}  // namespace dovrel::shell
