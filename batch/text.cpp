/*
 * Walks byte strings one UTF-8 sequence at a time and rewrites what is not valid UTF-8 in the form
 * each output needs: a JSON escape, a replacement mark, a visible escape or hex. The walkers share
 * one decoder whose length of 0 marks a bad byte; the rewriting loops then handle that single byte
 * and resume at the next, so good text after it survives. Cutting to a width relies on the escapes
 * made for display, and reading a path back undoes its JSON form.
 */
#include "batch/text.hpp"

#include <algorithm>
#include <cstdio>

namespace batch {
namespace {

// The length of the UTF-8 sequence at `i` (1 to 4), or 0 when the bytes
// there are not one (overlong forms, surrogates and values past U+10FFFF
// included).
std::size_t sequenceAt(const std::string& s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    if (c < 0x80) return 1;
    std::size_t length = 0;
    unsigned long code = 0;
    // C0 and C1 could only start overlong forms and F5 upwards would pass U+10FFFF, so they give
    // 0, as a stray continuation byte does. The mask keeps the lead's payload bits: C3 A9 starts
    // as 3, then (3 << 6) | 0x29 is E9.
    if (c >= 0xC2 && c <= 0xDF) length = 2, code = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) length = 3, code = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) length = 4, code = c & 0x07;
    else return 0;
    // Checked before the loop, so that a sequence cut off by the end of the string is never read
    // past it.
    if (i + length > s.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    // The lead byte alone cannot rule these out: E0 80 80 decodes to 0, and ED A0 80 to D800.
    if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) || code > 0x10FFFF ||
        (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

std::string hex(unsigned char c) {
    char text[3];
    std::snprintf(text, sizeof text, "%02x", c);
    return text;
}

}  // namespace

bool isUtf8(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = sequenceAt(bytes, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string jsonString(const std::string& bytes) {
    std::string out = "\"";
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = sequenceAt(bytes, i);
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (length == 0) {
            // ASCII has length 1, so the byte here is at least 80. Valid input cannot yield this
            // escape, as encoded surrogates are refused and a literal backslash is doubled.
            out += "\\udc" + hex(c);
            ++i;
            continue;
        }
        if (length > 1) {
            out.append(bytes, i, length);
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\u00" + hex(c);
        } else {
            out += static_cast<char>(c);
        }
        i += length;
    }
    return out + "\"";
}

std::string utf8Text(const std::string& bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = sequenceAt(bytes, i);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        out.append(bytes, i, length);
        i += length;
    }
    return out;
}

std::string shownText(const std::string& bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = sequenceAt(bytes, i);
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (length == 0 || (length == 1 && (c < 0x20 || c == 0x7F))) {
            out += "\\x" + hex(c);
            ++i;
            continue;
        }
        // U+0080 to U+009F: the C1 controls (U+009B starts a sequence as ESC [ does).
        if (length == 2 && c == 0xC2 && static_cast<unsigned char>(bytes[i + 1]) < 0xA0) {
            out += "\\u00" + hex(static_cast<unsigned char>(bytes[i + 1]));
            i += 2;
            continue;
        }
        // Keeps a name that holds the four characters \x0a apart from an escaped newline.
        if (c == '\\') out += '\\';
        out.append(bytes, i, length);
        i += length;
    }
    return out;
}

std::string cutToWidth(const std::string& text, std::size_t width) {
    if (text.size() <= width) return text;
    std::size_t end = 0;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = std::max<std::size_t>(1, sequenceAt(text, i));
        if (text[i] == '\\' && i + 1 < text.size())
            length = text[i + 1] == 'x' ? 4 : text[i + 1] == 'u' ? 6 : 2;
        if (i + length > width) break;
        i += length;
        end = i;
    }
    return text.substr(0, end);
}

nlohmann::ordered_json pathJson(const std::string& bytes) {
    if (isUtf8(bytes)) return bytes;
    std::string text;
    for (unsigned char c : bytes) text += hex(c);
    return {{"bytes", text}};
}

std::string pathFrom(const nlohmann::ordered_json& value) {
    if (value.is_string()) return value.get<std::string>();
    // Throws when the value is neither a string nor an object with "bytes".
    const std::string text = value.at("bytes").get<std::string>();
    std::string bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        bytes += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    return bytes;
}

std::string dumpJson(const nlohmann::ordered_json& value, int indent) {
    // The library's default handler would throw on invalid UTF-8.
    return value.dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace batch
