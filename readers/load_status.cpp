#include "readers/load_status.h"

#include <algorithm>
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

// The library's symbolic names by message code, to tell its notes (JTRC_) from its warnings and
// errors. Its header expands one entry per message when JMESSAGE is defined.
#define JMESSAGE(code, string) #code,
const char* const library_names[] = {
#include <jerror.h>
};
#undef JMESSAGE
constexpr int library_name_count = int(sizeof library_names / sizeof library_names[0]);

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// A library message with its printf values taken out, so it reads as a sentence:
// "Not a JPEG file: starts with 0x%02x 0x%02x" gives "Not a JPEG file", "Insufficient memory (case
// %d)" gives "Insufficient memory", "Huffman table 0x%02x was not defined" gives "Huffman table was
// not defined", "Cannot quantize to fewer than %d colors" gives "Cannot quantize to fewer colors".
std::string without_values(const std::string& message) {
  const size_t first_value = message.find('%');
  if (first_value == std::string::npos) return message;
  // Values after a colon are the details of what comes before it.
  const size_t colon = message.rfind(": ", first_value);
  if (colon != std::string::npos) return message.substr(0, colon);
  std::vector<std::string> kept;
  size_t at = 0;
  while (at < message.size()) {
    const size_t end = std::min(message.find(' ', at), message.size());
    const std::string word = message.substr(at, end - at);
    at = end + 1;
    if (word.empty()) continue;
    if (word.find('%') == std::string::npos) {
      kept.push_back(word);
      continue;
    }
    // A value's own label goes with it ("(case %d)", "than %d"); a colon after it stays.
    if (!kept.empty() && kept.back() == "than") kept.pop_back();
    if (word.back() == ')' && !kept.empty() && kept.back().front() == '(') kept.pop_back();
    if (word.back() == ':' && !kept.empty()) kept.back() += ':';
  }
  std::string text;
  for (const std::string& word : kept) text += (text.empty() ? "" : " ") + word;
  return text;
}

// The few values that are fixed limits of the library, filled in where its message names them.
std::string filled(const char* name, const char* message) {
  if (std::string(name) == "JERR_IMAGE_TOO_BIG") {
    char text[JMSG_LENGTH_MAX];
    std::snprintf(text, sizeof text, message, unsigned(JPEG_MAX_DIMENSION));
    return text;
  }
  return message;
}

struct text_table {
  std::vector<std::string> library;  // by library message code; empty where none
};

const text_table& texts() {
  static const text_table table = [] {
    text_table made;
    jpeg_error_mgr library;
    jpeg_std_error(&library);
    made.library.resize(size_t(library.last_jpeg_message) + 1);
    for (int code = 1; code <= library.last_jpeg_message; ++code) {
      const char* message = library.jpeg_message_table[code];
      if (!message) continue;
      const std::string name = code < library_name_count ? library_names[code] : "";
      std::string text;
      if (starts_with(name, "JTRC_") || starts_with(name, "JMSG_")) {
        // A note, not a problem: a JPEG load ends with one only when the picture is refused after
        // its header was read without error, for its colour space, or after many warnings.
        text = "a colour space it does not convert (CMYK or YCCK), or a damaged header";
      } else {
        text = without_values(filled(name.c_str(), message));
      }
      made.library[size_t(code)] = "JPEG decoder: " + text;
    }
    return made;
  }();
  return table;
}

}  // namespace

const char* status_text(int status) {
  switch (status) {
#define LOAD_STATUS_CASE(code, name, text) \
  case code:                               \
    return text;
    LOAD_STATUS_LIST(LOAD_STATUS_CASE)
#undef LOAD_STATUS_CASE
    default:
      break;
  }
  const text_table& table = texts();
  if (status > 0 && size_t(status) < table.library.size() && !table.library[size_t(status)].empty())
    return table.library[size_t(status)].c_str();
  return "unknown status";
}
