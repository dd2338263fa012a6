// Feeds any bytes to the readers of outside text other than the rule JSON: file names (their
// pieces, numbered names, case mapping, group folder names), date patterns with the date
// they are written over, the quoted and lossy text forms, and the stored UUID and date-time
// texts of table rows. Each check is a property the rest of the program relies on.
//
// The input is used whole as a name, a path and a stored text. When it holds a NUL byte, the
// part before it is also used as a date pattern and the bytes after it give the date.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/date_pattern.hpp"
#include "engine/group_name.hpp"
#include "engine/local_time.hpp"
#include "engine/path_pieces.hpp"
#include "engine/run_chain.hpp"
#include "engine/text_case.hpp"
#include "engine/transfer.hpp"
#include "model/date_time.hpp"
#include "model/json_text.hpp"
#include "model/uuid.hpp"
#include "util/folder_path.hpp"
#include "util/quoted.hpp"
#include "util/utf8.hpp"

namespace {

using namespace dovrel;

void require(bool holds) {
    if (!holds)
        std::abort();
}

// Reads fixed-size values from the front of a byte string; zeros once it runs out.
class Bytes {
  public:
    explicit Bytes(std::string_view data) : data_(data) {}
    template <class T>
    T take() {
        T value{};
        const std::size_t n = std::min(sizeof(T), data_.size());
        std::memcpy(&value, data_.data(), n);
        data_.remove_prefix(n);
        return value;
    }
    std::string_view rest() const { return data_; }

  private:
    std::string_view data_;
};

void check_quoted_and_lossy(std::string_view text) {
    const std::string quoted = util::quoted(text);
    require(util::is_valid_utf8(quoted));
    require(quoted.size() >= 2 && quoted.front() == '"' && quoted.back() == '"');
    for (const char c : quoted) {
        const auto byte = static_cast<unsigned char>(c);
        require(byte >= 0x20 && byte != 0x7F);  // every control is written as an escape
    }
    const std::string lossy = util::lossy_utf8(text);
    require(util::is_valid_utf8(lossy));
    if (util::is_valid_utf8(text))
        require(lossy == text);
    // A stored text (a path kept as its bytes) written for the page is valid UTF-8.
    std::string json;
    model::write_json_string(text, json);
    require(util::is_valid_utf8(json));
}

void check_case_mapping(std::string_view text) {
    const std::string lower = engine::lower_case(text);
    const std::string upper = engine::upper_case(text);
    if (util::is_valid_utf8(text)) {
        require(util::is_valid_utf8(lower));
        require(util::is_valid_utf8(upper));
    }
    if (std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; })) {
        std::string ascii(text);
        for (char& c : ascii)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        require(lower == ascii);
    }
    if (const auto first = util::read_utf8(text)) {
        require(first->length >= 1 && first->length <= 4 && first->length <= text.size());
        require(util::is_valid_utf8(text.substr(0, first->length)));
    }
}

void check_path_pieces(std::string_view path) {
    require(engine::same_path(path, path));
    const auto name = engine::file_name(path);
    const auto parent = engine::parent_of_file(path);
    require(name.has_value() == parent.has_value());
    if (!name)
        return;
    require(!name->empty() && *name != "." && *name != "..");
    require(name->find('/') == std::string_view::npos);
    const std::string_view stem = engine::stem_of_name(*name);
    if (const auto ext = engine::extension_of_name(*name))
        require(std::string(stem) + "." + std::string(*ext) == *name);
    else
        require(stem == *name);
    require(engine::same_path(engine::join_name(*parent, *name), path));
    // The file lies in its parent, unless that names no folder ("a.txt", "./a.txt").
    require(util::folder_form(*parent).empty() || util::path_inside(path, *parent));
}

// A folder's one spelling is a fixed point that names the same folder, and a path is inside
// that folder exactly when it is inside the path it was made from.
void check_folder_path(std::string_view path) {
    const std::string form = util::folder_form(path);
    require(util::folder_form(form) == form);
    require(util::is_absolute_path(form) == util::is_absolute_path(path));
    require(form.find("//") == std::string::npos && form.find("/./") == std::string::npos);
    require(form == "/" || !form.ends_with('/'));
    require(util::path_inside(path, form) == !form.empty());
    require(util::path_inside(form, path) == !form.empty());
    const std::string below = form + "/x";
    require(util::path_inside(below, path) == !form.empty());
    require(!util::path_inside(form, below));
}

// A numbered name sits beside the wanted one, in the same folder, and is never it.
void check_numbered_names(std::string_view wanted) {
    const std::filesystem::path path{std::string(wanted)};
    const auto name = engine::file_name(wanted);
    for (const unsigned n : {1u, 2u, 1u + static_cast<unsigned>(wanted.size() % 999), 999u}) {
        const auto numbered = engine::numbered_name(path, n);
        require(numbered.has_value() == name.has_value());
        if (!numbered)
            continue;
        const std::string_view text = numbered->native();
        require(engine::parent_of_file(text) == engine::parent_of_file(wanted));
        const auto numbered_file = engine::file_name(text);
        require(numbered_file.has_value() && *numbered_file != *name);
        require(!engine::same_path(text, wanted));
        require(numbered_file->find(" (" + std::to_string(n) + ")") != std::string_view::npos);
    }
}

// The folder stays under the base: its components begin with the base's, and none after
// them is a root or "..".
void check_inside(std::string_view base, std::string_view folder) {
    const auto base_parts = engine::path_components(base);
    const auto parts = engine::path_components(folder);
    require(parts.size() >= base_parts.size());
    require(std::equal(base_parts.begin(), base_parts.end(), parts.begin()));
    for (std::size_t i = base_parts.size(); i < parts.size(); ++i)
        require(parts[i].kind != engine::ComponentKind::Root &&
                parts[i].kind != engine::ComponentKind::ParentDir);
}

void check_group_folders(std::string_view file, const engine::BrokenDownTime& time,
                         std::string_view pattern) {
    static constexpr std::string_view kBases[] = {"/w/watched", "/w/watched/", "watched", "/"};
    const std::filesystem::path path{std::string(file)};
    const model::GroupStrategy strategies[] = {model::Extension{}, model::Alphabetical{},
                                               model::Date{std::string(pattern)}};
    for (const auto& strategy : strategies) {
        const auto name = engine::group_name_at(strategy, path, time);
        if (!name) {
            require(std::holds_alternative<model::Date>(strategy));
            require(util::is_valid_utf8(name.error()));
            continue;
        }
        if (!std::holds_alternative<model::Date>(strategy)) {
            require(util::is_valid_utf8(*name));
            require(name->find('/') == std::string::npos);
        }
        for (const auto base : kBases) {
            const auto folder = engine::join_group_name(std::filesystem::path(base), *name);
            if (folder)
                check_inside(base, folder->native());
            else
                require(util::is_valid_utf8(folder.error()));
        }
    }
    for (const auto base : kBases) {
        if (const auto folder = engine::join_group_name(std::filesystem::path(base), file))
            check_inside(base, folder->native());
    }
}

void check_date_pattern(std::string_view pattern, const engine::BrokenDownTime& time) {
    const auto written = engine::format_date_pattern(pattern, time);
    if (written) {
        if (util::is_valid_utf8(pattern) && util::is_valid_utf8(time.zone_abbreviation))
            require(util::is_valid_utf8(*written));
        return;
    }
    const auto& error = written.error();
    require(error.position < pattern.size() && pattern[error.position] == '%');
    require(pattern.substr(error.position).starts_with(error.item));
    // The refusal's text, as the group folder's failure shows it.
    const auto refused = engine::group_name_at(model::Date{std::string(pattern)}, "/f", time);
    require(!refused && util::is_valid_utf8(refused.error()));
}

void check_uuid(std::string_view text) {
    const auto id = model::parse_uuid(text);
    if (!id) {
        require(!id.error().empty() && util::is_valid_utf8(id.error()));
        return;
    }
    const std::string written = model::format_uuid(*id);
    require(written.size() == 36);
    for (std::size_t i = 0; i < written.size(); ++i) {
        const char c = written[i];
        if (i == 8 || i == 13 || i == 18 || i == 23)
            require(c == '-');
        else
            require((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
    }
    require(model::parse_uuid(written) == id);
}

void check_date_time(std::string_view text) {
    const auto in_range = [](model::DateTime t) {
        const auto year = model::to_civil(t).year;
        return year >= model::kMinYear && year <= model::kMaxYear;
    };
    const auto lenient = model::parse_date_time_lenient(text);
    if (lenient) {
        require(in_range(*lenient));
        require(model::parse_date_time_lenient(model::format_date_time_z(*lenient)) == lenient);
        const auto year = model::to_civil(*lenient).year;
        if (year >= 0 && year <= 9999)
            require(model::parse_date_time_strict(model::format_date_time_db(*lenient)) == lenient);
    } else {
        require(!lenient.error().empty());
    }
    const auto with_offset = model::parse_date_time_lenient_with_offset(text);
    require(with_offset.has_value() == lenient.has_value());
    const auto utc = model::parse_date_time_lenient_utc(text);
    if (utc)
        require(with_offset && with_offset->offset_seconds == 0 && with_offset->utc == *utc);
    const auto strict = model::parse_date_time_strict(text);
    if (strict) {
        require(in_range(*strict));
        require(lenient && *lenient == *strict);  // what the strict reader takes, both read alike
    }
}

// Stored timestamps and run ids as a run is followed back from them: the text as the run id's
// time and as the time and rule of some rows. The run takes its newest row only at exactly
// the run id's time, never a row of another rule, and once ended takes nothing more.
void check_run_chain(std::string_view text) {
    const std::string own(text);
    const std::optional<std::string> rule = std::string("3f2a9c4e-1b7d-4e8a-9c3b-5d6e7f8a9b0c");
    struct Row {
        std::optional<std::string> rule_id;
        std::string timestamp;
    };
    const Row rows[] = {
        {own, own},          {rule, own},
        {std::nullopt, own}, {rule, "2024-05-06T10:20:30+00:00"},
        {rule, own + "x"},   {rule, "2024-05-06T10:20:26.5+00:00"},
    };
    for (const std::string& rule_part : {*rule, std::string("manual"), own}) {
        engine::RunChain chain(rule_part, text);
        require(chain.open() == engine::millis_of(text).has_value());
        bool joined = false;
        bool ended = !chain.open();
        for (const auto& row : rows) {
            const auto verdict = chain.next(row.rule_id, row.timestamp);
            require(!ended || verdict == engine::RunChain::Verdict::Ends);
            if (verdict == engine::RunChain::Verdict::Joins) {
                require(row.rule_id ? *row.rule_id == rule_part : rule_part == "manual");
                require(joined || row.timestamp == own);
                joined = true;
            }
            ended = ended || verdict == engine::RunChain::Verdict::Ends;
            require(chain.open() == !ended);
        }
    }
}

// The date from the bytes after the pattern: every field as it comes, out of range or not.
engine::BrokenDownTime raw_time(Bytes& bytes) {
    engine::BrokenDownTime t;
    t.year = bytes.take<std::int64_t>();
    t.month = bytes.take<std::uint32_t>();
    t.day = bytes.take<std::uint32_t>();
    t.hour = bytes.take<std::uint32_t>();
    t.minute = bytes.take<std::uint32_t>();
    t.second = bytes.take<std::uint32_t>();
    t.utc_offset_seconds = bytes.take<std::int32_t>();
    t.zone_abbreviation = std::string(bytes.rest().substr(0, 8));
    return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    check_quoted_and_lossy(text);
    check_case_mapping(text);
    check_path_pieces(text);
    check_folder_path(text);
    check_numbered_names(text);
    check_uuid(text);
    check_date_time(text);
    check_run_chain(text);

    std::string_view pattern = text;
    engine::BrokenDownTime time = engine::time_at_offset(1'716'200'430, 7200);  // 2024-05-20
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
        pattern = text.substr(0, nul);
        Bytes bytes(text.substr(nul + 1));
        // The same bytes as an instant on a file's clock, turned into a local time ...
        Bytes instant(text.substr(nul + 1));
        const auto seconds = instant.take<std::int64_t>();
        const auto offset = instant.take<std::int32_t>();
        check_date_pattern(pattern, engine::time_at_offset(seconds, offset));
        // ... and as a broken-down time with fields out of range.
        time = raw_time(bytes);
    }
    check_date_pattern(pattern, time);
    check_group_folders(text, time, pattern);
    return 0;
}
