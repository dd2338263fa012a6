// Build-time generator of the page-file table: reads every file under a built page folder,
// compresses each with Brotli at the highest quality and writes a C++ source that defines
// built_in_page_files() (see shell/embedded_assets.hpp).
//
//   embed_page_files DIST_FOLDER OUTPUT.cpp
//
// Keys are the files' paths below DIST_FOLDER with a leading "/", sorted by their bytes.
// Fails (exit 1, one line on stderr) when the folder has no index.html, a file cannot be
// read, or compression fails; the output is written under a temporary name and renamed, so
// a failed run never leaves a half-written table behind.

#include <brotli/decode.h>
#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "shell/asset_hash.hpp"

namespace {

namespace fs = std::filesystem;

struct File {
    std::string key;
    std::vector<std::uint8_t> compressed;
};

bool is_text_kind(std::string_view key) {
    for (const std::string_view extension :
         {".html", ".js", ".mjs", ".css", ".svg", ".json", ".map", ".txt"})
        if (key.ends_with(extension))
            return true;
    return false;
}

bool read_file(const fs::path& path, std::vector<std::uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool compress(std::string_view key, const std::vector<std::uint8_t>& raw,
              std::vector<std::uint8_t>& out) {
    std::size_t size = BrotliEncoderMaxCompressedSize(raw.size());
    if (size == 0)
        size = raw.size() + 64;
    out.resize(size);
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW,
                               is_text_kind(key) ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC,
                               raw.size(), raw.data(), &size, out.data()))
        return false;
    out.resize(size);
    // The table must give back exactly what the page build wrote.
    std::vector<std::uint8_t> check(raw.size() + 1);
    std::size_t check_size = check.size();
    return BrotliDecoderDecompress(out.size(), out.data(), &check_size, check.data()) ==
               BROTLI_DECODER_RESULT_SUCCESS &&
           check_size == raw.size() && std::equal(raw.begin(), raw.end(), check.begin());
}

// A C++ string literal: printable ASCII as itself, everything else as a three-digit octal
// escape (which can never run into the following character).
std::string literal(std::string_view bytes) {
    std::string out = "\"";
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7f && c != '"' && c != '\\' && c != '?') {
            out += c;
        } else {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\%03o", u);
            out += escape;
        }
    }
    return out + "\"";
}

std::string byte_literal_lines(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 48) {
        const std::size_t n = std::min<std::size_t>(48, bytes.size() - i);
        out += "    " +
               literal(std::string_view(reinterpret_cast<const char*>(bytes.data() + i), n)) + "\n";
    }
    return out.empty() ? "    \"\"\n" : out;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "embed_page_files: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3)
        return fail("usage: embed_page_files DIST_FOLDER OUTPUT.cpp");
    const fs::path dist = argv[1];
    const fs::path output = argv[2];

    std::vector<File> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dist, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file())
            continue;
        File file;
        file.key = "/" + it->path().lexically_relative(dist).generic_string();
        std::vector<std::uint8_t> raw;
        if (!read_file(it->path(), raw))
            return fail("cannot read " + it->path().string());
        if (!compress(file.key, raw, file.compressed))
            return fail("cannot compress " + it->path().string());
        files.push_back(std::move(file));
    }
    if (ec)
        return fail("cannot list " + dist.string() + ": " + ec.message());
    std::ranges::sort(files, {}, &File::key);
    if (std::ranges::find(files, std::string("/index.html"), &File::key) == files.end())
        return fail("no index.html in " + dist.string());

    std::vector<std::string_view> keys;
    for (const auto& file : files)
        keys.push_back(file.key);
    const auto layout = dovrel::shell::build_slot_layout(keys);
    if (!layout)
        return fail("no perfect hash separates the keys");

    std::ostringstream source;
    source << "// Generated by embed_page_files from the built page; do not edit.\n"
              "#include \"shell/embedded_assets.hpp\"\n\n"
              "namespace dovrel::shell {\n\nnamespace {\n\n";
    for (std::size_t i = 0; i < files.size(); ++i)
        source << "const unsigned char kStored" << i << "[] =\n"
               << byte_literal_lines(files[i].compressed) << ";\n\n";
    source << "const StoredAsset kEntries[] = {\n";
    for (std::size_t i = 0; i < files.size(); ++i)
        source << "    {" << literal(files[i].key) << ", {kStored" << i << ", "
               << files[i].compressed.size() << "}},\n";
    source << "};\n\nconst std::int32_t kSlots[] = {";
    for (std::size_t i = 0; i < layout->slots.size(); ++i)
        source << (i % 16 == 0 ? "\n    " : " ") << layout->slots[i] << ",";
    source << "\n};\n\n}  // namespace\n\n"
              "const AssetTable& built_in_page_files() {\n"
              "    static const AssetTable table{kEntries, kSlots, "
           << layout->seed
           << "u};\n"
              "    return table;\n}\n\n}  // namespace dovrel::shell\n";

    const fs::path temporary = output.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << source.str();
        out.close();
        if (!out)
            return fail("cannot write " + temporary.string());
    }
    fs::rename(temporary, output, ec);
    if (ec)
        return fail("cannot rename " + temporary.string() + ": " + ec.message());
    return 0;
}
