#pragma once
#include <string>
#include <vector>

namespace shotscene {

// Text made safe to place in HTML, in element content and in quoted
// attribute values alike: & < > " ' become character references.
std::string escapeHtml(const std::string& text);

// Standard base64 with padding, as data URIs take it.
std::string base64(const std::vector<unsigned char>& bytes);

}  // namespace shotscene
