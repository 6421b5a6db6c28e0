/*
 * Escapes bytes through one shared loop; the two public functions differ only in the predicate
 * that says which bytes stay as they are.
 */
#include "common/percent_encoding.hpp"

namespace shotscene {
namespace {

template <typename Keep>
std::string encoded(const std::string& bytes, Keep keep) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size());
    // Read as unsigned so that the shift below gives an index from 0 to 15 even for bytes of 0x80
    // and above: 0xE9 becomes %E9.
    for (const unsigned char c : bytes) {
        if (keep(c)) {
            text += static_cast<char>(c);
        } else {
            text += '%';
            text += kHex[c >> 4];
            text += kHex[c & 15];
        }
    }
    return text;
}

}  // namespace

std::string percentEncodedPath(const std::string& bytes) {
    return encoded(bytes, [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '.' || c == '_' || c == '~' || c == '/';
    });
}

std::string percentEncodedBytes(const std::string& bytes) {
    constexpr unsigned char kFirstPrintable = 0x20, kLastPrintable = 0x7e;
    // A literal '%' has to be escaped too, or the text "%41" would decode to "A".
    return encoded(bytes, [](unsigned char c) { return c >= kFirstPrintable && c <= kLastPrintable && c != '%'; });
}

}  // namespace shotscene
