#pragma once
// File names are bytes: a name need not be UTF-8 (caf\xe9.mp4 from an old
// Latin-1 archive). These keep them intact through JSON and spreadsheets.
#include <string>

#include <nlohmann/json.hpp>

namespace batch {

bool isUtf8(const std::string& bytes);

// A JSON string literal (with its quotes) of `bytes`: UTF-8 as it stands,
// every byte that is not part of UTF-8 as the escape \udcXX (XX the byte,
// 80 to ff), the escape Python's "surrogateescape" reads back to the bytes
// (json.load, then os.fsencode).
std::string jsonString(const std::string& bytes);

// A path in the batch's own files (records, plan): a string when it is
// UTF-8, else {"bytes": "<hex>"}; pathFrom reads either back.
nlohmann::ordered_json pathJson(const std::string& bytes);
std::string pathFrom(const nlohmann::ordered_json& value);

// `bytes` as UTF-8 text: each byte that is not part of UTF-8 as U+FFFD.
std::string utf8Text(const std::string& bytes);

// A name or message as a terminal or log shows it, on one line: control
// bytes (a newline, an escape sequence's ESC, C1 controls) as \xNN or \u0085
// and a backslash doubled, so that a file name can neither break the line
// nor move the cursor, retitle the window or change its colours.
std::string shownText(const std::string& bytes);

// The longest start of `text` (as shownText gives it) that fits `width`
// bytes without cutting a character or an escape in two.
std::string cutToWidth(const std::string& text, std::size_t width);

// The batch's own files as JSON text; any other text that is not UTF-8 (a
// run's message) is shown with U+FFFD.
std::string dumpJson(const nlohmann::ordered_json& value, int indent);

}  // namespace batch
