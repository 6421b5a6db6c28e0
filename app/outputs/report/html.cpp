/*
 * Turns text and raw bytes into strings that can stand inside a page, the text in one pass over
 * its bytes, the binary data in groups of three.
 */
#include "app/outputs/report/html.hpp"

namespace shotscene {

// UTF-8 sequences pass unchanged, as none of their bytes equals one of these five characters. Text
// must be escaped once only: a second pass would escape the ampersands of the first.
std::string escapeHtml(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '"': escaped += "&quot;"; break;
            case '\'': escaped += "&#39;"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

std::string base64(const std::vector<unsigned char>& bytes) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for inputs of fewer than two
    // bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
        text += kDigits[v >> 18 & 63];
        text += kDigits[v >> 12 & 63];
        text += kDigits[v >> 6 & 63];
        text += kDigits[v & 63];
    }
    // One byte left over gives two digits and two pads, two bytes give three digits and one pad:
    // the single byte 77 becomes "TQ==".
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        const unsigned v = bytes[i] << 16 | (rest == 2 ? bytes[i + 1] << 8 : 0);
        text += kDigits[v >> 18 & 63];
        text += kDigits[v >> 12 & 63];
        text += rest == 2 ? kDigits[v >> 6 & 63] : '=';
        text += '=';
    }
    return text;
}

}  // namespace shotscene
