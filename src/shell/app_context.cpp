/*
 * Builds the application's start-up record from constant configuration. It parses the version
 * text, renders the window icon once into a static pixel array, and gathers the permission table
 * and page files into one AppContext. The icon comes from a colour function sampled on a grid, so
 * its shape lives in code rather than in stored pixels. Version parsing works in stages: it strips
 * build metadata at the first '+', then a pre-release at the first '-', and then splits the rest
 * into three numbers. Each stage fails with its own text.
 */
#include "shell/app_context.hpp"

#include <algorithm>
#include <charconv>

#include "config/app_config.hpp"

namespace dovrel::shell {

namespace {

struct Rgb {
    float r, g, b;
};

struct Point {
    float x, y;
};

// t projects p onto the line and is clamped to [0,1], so a point beyond an end is measured to that
// end; a zero-length segment gives t = 0, the distance to a. Example: a=(0,0), b=(4,0), p=(6,3)
// gives t=1.5, clamped to 1, so the nearest point is (4,0) and the result is 4+9=13.
float distance_squared_to_segment(Point p, Point a, Point b) {
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    const float length_squared = dx * dx + dy * dy;
    float t = length_squared > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length_squared : 0;
    t = std::clamp(t, 0.0f, 1.0f);
    const float ex = p.x - (a.x + t * dx);
    const float ey = p.y - (a.y + t * dy);
    return ex * ex + ey * ey;
}

// The colour of one sample point of the icon: a dark blue-violet rounded square on a light
// ground, with a bright hub joined by lines to three smaller points.
Rgb icon_sample(Point p) {
    constexpr Rgb kGround{0.95f, 0.95f, 0.98f};
    constexpr Rgb kSquare{0.25f, 0.18f, 0.55f};
    constexpr Rgb kLine{0.76f, 0.73f, 0.94f};
    constexpr Rgb kSatellite{0.85f, 0.83f, 0.97f};
    constexpr Rgb kHub{1.0f, 1.0f, 1.0f};
    constexpr Point kHubAt{15.5f, 17.0f};
    constexpr Point kSatellites[] = {{8.0f, 9.0f}, {24.5f, 10.0f}, {20.5f, 25.5f}};

    // Rounded square from 1 to 31 with corners of radius 7.
    constexpr float kLow = 1.0f, kHigh = 31.0f, kRadius = 7.0f;
    // The nearest point of the inner rectangle 8..24; a sample is in the rounded square when it
    // lies within 7 of that point. Example: (2,2) clamps to (8,8), distance squared 72 > 49, so
    // that corner is ground.
    const float cx = std::clamp(p.x, kLow + kRadius, kHigh - kRadius);
    const float cy = std::clamp(p.y, kLow + kRadius, kHigh - kRadius);
    const bool inside = p.x >= kLow && p.x <= kHigh && p.y >= kLow && p.y <= kHigh &&
                        (p.x - cx) * (p.x - cx) + (p.y - cy) * (p.y - cy) <= kRadius * kRadius;
    if (!inside)
        return kGround;
    const auto near = [&](Point c, float r) {
        return (p.x - c.x) * (p.x - c.x) + (p.y - c.y) * (p.y - c.y) <= r * r;
    };
    // Tests run top layer first: the hub covers the satellites, the satellites cover the lines,
    // and the lines cover the square.
    if (near(kHubAt, 3.4f))
        return kHub;
    for (const Point s : kSatellites)
        if (near(s, 2.2f))
            return kSatellite;
    // A line is every point within 0.75 of a hub-to-satellite segment, so each line is 1.5 units
    // wide.
    for (const Point s : kSatellites)
        if (distance_squared_to_segment(p, kHubAt, s) <= 0.75f * 0.75f)
            return kLine;
    return kSquare;
}

// Four by four samples per pixel, averaged, so that edges are smooth; alpha is always 255.
WindowIcon render_window_icon() {
    WindowIcon icon{};
    constexpr int kSamples = 4;
    for (int y = 0; y < kWindowIconSize; ++y)
        for (int x = 0; x < kWindowIconSize; ++x) {
            float r = 0, g = 0, b = 0;
            for (int sy = 0; sy < kSamples; ++sy)
                for (int sx = 0; sx < kSamples; ++sx) {
                    const Rgb c =
                        icon_sample({x + (sx + 0.5f) / kSamples, y + (sy + 0.5f) / kSamples});
                    r += c.r;
                    g += c.g;
                    b += c.b;
                }
            // Sixteen samples of at most 1.0 sum to at most 16, and 16 * 255/16 + 0.5 = 255.5
            // truncates to 255, so the cast cannot overflow; adding 0.5 rounds to nearest.
            constexpr float kScale = 255.0f / (kSamples * kSamples);
            const std::size_t at = (static_cast<std::size_t>(y) * kWindowIconSize + x) * 4;
            icon[at + 0] = static_cast<std::uint8_t>(r * kScale + 0.5f);
            icon[at + 1] = static_cast<std::uint8_t>(g * kScale + 0.5f);
            icon[at + 2] = static_cast<std::uint8_t>(b * kScale + 0.5f);
            icon[at + 3] = 255;
        }
    return icon;
}

// True for one or more dot-separated identifiers of ASCII letters, digits and '-'. The loop runs
// one step past the end so that the last identifier is checked too: "rc.1" passes, while "rc.",
// ".rc" and "rc..1" fail on an empty identifier.
bool is_identifier_text(std::string_view text) {
    if (text.empty())
        return false;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '.') {
            if (i == start)
                return false;  // empty identifier
            start = i + 1;
            continue;
        }
        const char c = text[i];
        const bool allowed =
            (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
        if (!allowed)
            return false;
    }
    return true;
}

// Leading zeros are refused before from_chars runs: "0" passes, "01" fails. from_chars refuses a
// sign, so "+1" ends as an unexpected character; a value above 2^64 - 1 gets the out-of-range
// text.
std::expected<std::uint64_t, std::string> parse_number(std::string_view text,
                                                       std::string_view part) {
    if (text.empty())
        return std::unexpected("empty " + std::string(part) + " version number");
    if (text.size() > 1 && text.front() == '0')
        return std::unexpected("invalid leading zero in " + std::string(part) + " version number");
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range)
        return std::unexpected("value out of range for " + std::string(part) + " version number");
    if (error != std::errc{} || end != text.data() + text.size())
        return std::unexpected("unexpected character in " + std::string(part) + " version number");
    return value;
}

}  // namespace

std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text) {
    SemanticVersion version;
    // Build metadata is split off first, so a '-' inside it never starts a pre-release. Example:
    // "1.2.3-rc.1+exp-7" gives build "exp-7", then pre-release "rc.1", leaving "1.2.3".
    if (const auto plus = text.find('+'); plus != std::string_view::npos) {
        version.build = std::string(text.substr(plus + 1));
        text = text.substr(0, plus);
        if (!is_identifier_text(version.build))
            return std::unexpected("invalid build metadata");
    }
    if (const auto minus = text.find('-'); minus != std::string_view::npos) {
        version.pre_release = std::string(text.substr(minus + 1));
        text = text.substr(0, minus);
        if (!is_identifier_text(version.pre_release))
            return std::unexpected("invalid pre-release identifier");
    }
    std::string_view parts[3];
    for (int i = 0; i < 3; ++i) {
        const auto dot = text.find('.');
        if ((i < 2) != (dot != std::string_view::npos))
            return std::unexpected(i < 2 ? "expected three dot-separated numbers"
                                         : "unexpected character after patch version number");
        parts[i] = text.substr(0, dot);
        text = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
    }
    std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
    constexpr std::string_view kNames[] = {"major", "minor", "patch"};
    for (int i = 0; i < 3; ++i) {
        auto number = parse_number(parts[i], kNames[i]);
        if (!number)
            return std::unexpected(std::move(number.error()));
        *fields[i] = *number;
    }
    return version;
}

// The function-local static is initialised once, on the first call, with the language's
// thread-safe initialisation; every caller then shares this one array until the program ends.
const WindowIcon& window_icon() {
    static const WindowIcon icon = render_window_icon();
    return icon;
}

std::expected<AppContext, std::string> build_context(const AssetTable& page_files) {
    auto version = parse_semantic_version(config::kVersion);
    if (!version)
        return std::unexpected("failed to parse the version \"" + std::string(config::kVersion) +
                               "\": " + version.error());

    AppContext context;
    context.config.product_name = config::kProductName;
    context.config.version = config::kVersion;
    context.config.identifier = config::kIdentifier;
    const auto& window = config::kMainWindow;
    context.config.windows.push_back(WindowSettings{.label = std::string(window.label),
                                                    .page = std::string(window.page),
                                                    .title = std::string(window.title),
                                                    .width = window.width,
                                                    .height = window.height});
    context.config.build = {.dev_url = std::string(config::kDevUrl),
                            .frontend_dist = std::string(config::kFrontendDist)};
    context.package = PackageInfo{.name = std::string(config::kPackage.name),
                                  .version = std::move(*version),
                                  .authors = std::string(config::kPackage.authors),
                                  .description = std::string(config::kPackage.description),
                                  .package_name = std::string(config::kPackage.package_name)};
    // The pointer refers to window_icon's static array, so it stays valid for the whole run. The
    // security settings keep their defaults.
    context.icon = &window_icon();
    context.access = main_window_access_table();
    context.assets = EmbeddedAssets(page_files);
    return context;
}

}  // namespace dovrel::shell
