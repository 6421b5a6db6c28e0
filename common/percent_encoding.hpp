#pragma once
// Percent-encoding (RFC 3986): bytes outside a kept set become %XX.
#include <string>

namespace shotscene {

// For the path of an address: every byte but the unreserved ones
// (letters, digits, - . _ ~) and '/' is escaped, so that no name reads as a
// scheme, a query or a fragment.
std::string percentEncodedPath(const std::string& bytes);

// Any bytes, as printable ASCII: every byte outside 0x20-0x7e, and '%', is
// escaped (Python's urllib.parse.unquote_to_bytes gives them back).
std::string percentEncodedBytes(const std::string& bytes);

}  // namespace shotscene
