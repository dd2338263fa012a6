/*
 * Tests the embedded page files. EmbeddedAssets looks up Brotli-compressed entries by exact key
 * through a slot layout and decompresses them on each get. page_file_candidates lists the keys a
 * request path may resolve to, find_page_file serves the first of them that exists, and
 * content_type_for picks a type from the key's extension. The Table helper builds asset tables the
 * way the generator does, so the lookups run over a real slot layout and seed.
 */
#include "shell/page_files.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "shell/asset_hash.hpp"
#include "shell/embedded_assets.hpp"

namespace {

using namespace dovrel::shell;

// The buffer starts at Brotli's worst-case bound plus some slack. BrotliEncoderCompress reads size
// as the room available and writes back the number of bytes it used, which the resize then keeps.
std::vector<unsigned char> compressed(std::string_view text) {
    std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(
        BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
        reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
    out.resize(size);
    return out;
}

// A page-file table built the way the generator builds it, from texts or from raw stored
// bytes, in key order.
class Table {
  public:
    // stored_ is moved in first, and the keys and bytes handed to entries_ and to the slot layout
    // are taken from that member, so they come from storage the Table itself owns.
    // build_slot_layout must succeed on the keys given, which come in key order.
    explicit Table(std::vector<std::pair<std::string, std::vector<unsigned char>>> stored)
        : stored_(std::move(stored)) {
        std::vector<std::string_view> keys;
        for (const auto& [key, bytes] : stored_) {
            entries_.push_back(StoredAsset{key, bytes});
            keys.push_back(key);
        }
        layout_ = *build_slot_layout(keys);
    }
    static Table of(std::vector<std::pair<std::string, std::string>> files) {
        std::vector<std::pair<std::string, std::vector<unsigned char>>> stored;
        for (auto& [key, text] : files)
            stored.emplace_back(key, compressed(text));
        return Table(std::move(stored));
    }
    // Each call makes a new EmbeddedAssets over the same entries, slots and seed.
    EmbeddedAssets assets() const {
        return EmbeddedAssets(AssetTable{entries_, layout_.slots, layout_.seed});
    }

  private:
    std::vector<std::pair<std::string, std::vector<unsigned char>>> stored_;
    std::vector<StoredAsset> entries_;
    SlotLayout layout_;
};

// Absence shows as "<absent>", so it never compares equal to an empty file, whose text is "".
std::string text_of(const std::optional<std::vector<std::uint8_t>>& bytes) {
    return bytes ? std::string(bytes->begin(), bytes->end()) : "<absent>";
}

TEST(EmbeddedAssets, FindsWholeKeysOnlyAndDecompressesEachTime) {
    const Table table = Table::of({{"/assets/index-abc.js", "console.log(1)"},
                                   {"/empty.txt", ""},
                                   {"/index.html", "<!doctype html>"}});
    const EmbeddedAssets assets = table.assets();
    EXPECT_EQ(text_of(assets.get("/index.html")), "<!doctype html>");
    // Asked twice, the same key gives the same text, so one get leaves nothing behind that changes
    // the next.
    EXPECT_EQ(text_of(assets.get("/index.html")), "<!doctype html>");
    EXPECT_EQ(text_of(assets.get("/empty.txt")), "");
    EXPECT_EQ(text_of(assets.get("/assets/index-abc.js")), "console.log(1)");
    // Only the whole key is found, byte for byte with its case: a key with no leading slash, a
    // prefix, an added slash or other letter case all find nothing.
    for (const char* missing : {"index.html", "/index.htm", "/index.html/", "/INDEX.HTML", "", "/"})
        EXPECT_FALSE(assets.get(missing)) << missing;
    ASSERT_EQ(assets.entries().size(), 3u);
    // Entries keep the order they were given in, which is key order.
    EXPECT_EQ(assets.entries()[0].key, "/assets/index-abc.js");
}

TEST(EmbeddedAssets, StoredBytesThatAreNotOneBrotliStreamCountAsAbsent) {
    auto whole = compressed("a page that is long enough to be worth compressing, twice over");
    auto truncated = whole;
    // Halving cuts the stream before its end, and the zero byte below lies after a complete
    // stream. Both count as absent, so a stream must end exactly where the stored bytes do.
    truncated.resize(truncated.size() / 2);
    auto trailing = whole;
    trailing.push_back(0x00);
    const Table table({{"/garbage", {0xff, 0xfe, 0xfd, 0x00, 0x13}},
                       {"/trailing", trailing},
                       {"/truncated", truncated},
                       {"/whole", whole}});
    const EmbeddedAssets assets = table.assets();
    EXPECT_TRUE(assets.get("/whole"));
    EXPECT_FALSE(assets.get("/garbage"));
    EXPECT_FALSE(assets.get("/truncated"));
    EXPECT_FALSE(assets.get("/trailing"));
}

TEST(EmbeddedAssets, TheBuiltInPageFilesAreAllFoundByTheirKeys) {
    // The generator's own table: every key starts with a slash and is found again by get, and the
    // page document is real HTML.
    const EmbeddedAssets assets(built_in_page_files());
    ASSERT_FALSE(assets.entries().empty());
    for (const auto& entry : assets.entries()) {
        ASSERT_TRUE(entry.key.starts_with("/")) << entry.key;
        EXPECT_TRUE(assets.get(entry.key)) << entry.key;
    }
    const std::string index = text_of(assets.get("/index.html"));
    EXPECT_NE(index.find("<html"), std::string::npos);
}

TEST(PageFiles, TheFallbackChainEndsAtThePageDocument) {
    struct Case {
        const char* path;
        std::vector<std::string> candidates;
    };
    // The path gets a leading slash, then the chain tries it as it is, with .html added, as a
    // folder's index.html, and last the page document. An empty path or "/" goes straight to
    // /index.html. For "/docs/" the slash is dropped before .html and not doubled before
    // index.html. Duplicates stay, as the last case shows.
    const Case cases[] = {
        {"", {"/index.html"}},
        {"/", {"/index.html"}},
        {"/assets/a.js",
         {"/assets/a.js", "/assets/a.js.html", "/assets/a.js/index.html", "/index.html"}},
        {"help", {"/help", "/help.html", "/help/index.html", "/index.html"}},
        {"/docs/", {"/docs/", "/docs.html", "/docs/index.html", "/index.html"}},
        {"/index.html",
         {"/index.html", "/index.html.html", "/index.html/index.html", "/index.html"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(page_file_candidates(c.path), c.candidates) << c.path;

    const Table table = Table::of({{"/about.html", "about"},
                                   {"/assets/app-x.css", "body{}"},
                                   {"/docs/index.html", "docs"},
                                   {"/index.html", "page"}});
    const EmbeddedAssets assets = table.assets();
    struct Served {
        const char* path;
        const char* key;
        const char* type;
    };
    // Over the table above, "/about" is found by its .html form and "/docs" by its folder index.
    // Any path with nothing behind it, even one that looks like an asset, is answered with the
    // page document as text/html.
    const Served served[] = {
        {"/", "/index.html", "text/html"},
        {"", "/index.html", "text/html"},
        {"/assets/app-x.css", "/assets/app-x.css", "text/css"},
        {"/about", "/about.html", "text/html"},
        {"/docs", "/docs/index.html", "text/html"},
        {"/docs/", "/docs/index.html", "text/html"},
        {"/settings", "/index.html", "text/html"},
        {"/assets/gone-123.js", "/index.html", "text/html"},
    };
    for (const auto& s : served) {
        const auto file = find_page_file(assets, s.path);
        ASSERT_TRUE(file) << s.path;
        EXPECT_EQ(file->key, s.key) << s.path;
        EXPECT_EQ(file->content_type, s.type) << s.path;
    }

    // Without /index.html the chain has no last resort: an unknown path finds nothing, yet an
    // exact key is still served.
    const Table without_page = Table::of({{"/a.js", "1"}});
    EXPECT_FALSE(find_page_file(without_page.assets(), "/elsewhere"));
    EXPECT_TRUE(find_page_file(without_page.assets(), "/a.js"));
}

TEST(PageFiles, ContentTypesFollowTheExtension) {
    struct Case {
        const char* key;
        const char* type;
    };
    // Only the extension of the last path segment counts, and its letter case does not.
    // FAVICON.SVG is svg, archive.tar.gz ends in .gz and gets octet-stream, and neither a name
    // starting with a dot nor a dot in a folder name gives an extension.
    const Case cases[] = {
        {"/index.html", "text/html"},
        {"/assets/index-uCuag6Sg.js", "text/javascript"},
        {"/assets/index-CUtve7Il.css", "text/css"},
        {"/assets/app_icon-B6dsfMXA.png", "image/png"},
        {"/favicon.svg", "image/svg+xml"},
        {"/FAVICON.SVG", "image/svg+xml"},
        {"/fonts/a.woff2", "font/woff2"},
        {"/data.json", "application/json"},
        {"/archive.tar.gz", "application/octet-stream"},
        {"/README", "application/octet-stream"},
        {"/.hidden", "application/octet-stream"},
        {"/assets.js/file", "application/octet-stream"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(content_type_for(c.key), c.type) << c.key;
}

}  // namespace
