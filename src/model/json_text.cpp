/*
 * Appends JSON strings and string arrays to a caller's buffer without clearing it; input that is
 * not valid UTF-8 is first repaired and then escaped the same way.
 */
#include "model/json_text.hpp"

#include "util/utf8.hpp"

namespace dovrel::model {

void write_json_string(std::string_view text, std::string& out) {
    // JSON text is UTF-8: bytes that are not (a file name kept as the file system gave it)
    // are written as U+FFFD, never passed on.
    if (!util::is_valid_utf8(text)) {
        // The repaired copy goes through this same function, so it gets the escaping below.
        write_json_string(util::lossy_utf8(text), out);
        return;
    }
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // The cases are all ASCII, so bytes 0x80 and up reach default and are copied unchanged.
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (byte < 0x20) {
                    out += "\\u00";
                    out.push_back(hex[byte >> 4]);
                    out.push_back(hex[byte & 0xF]);
                } else {
                    out.push_back(c);
                }
        }
    }
    out.push_back('"');
}

void write_json_string_list(const std::vector<std::string>& texts, std::string& out) {
    out.push_back('[');
    // A comma goes before every element but the first; an empty vector gives [].
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0)
            out.push_back(',');
        write_json_string(texts[i], out);
    }
    out.push_back(']');
}

}  // namespace dovrel::model
