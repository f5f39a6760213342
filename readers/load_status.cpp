#include "readers/load_status.h"

#include <algorithm>
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <cstring>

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

constexpr int kMaxLibraryCodes = 256;
constexpr size_t kTextSize = JMSG_LENGTH_MAX;
constexpr char kPrefix[] = "JPEG decoder: ";

// Every text is made once, into fixed storage: status_text runs inside the error handling of a load
// that may have found no memory left, so it never allocates.
char library_texts[kMaxLibraryCodes][kTextSize];

bool starts_with(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// A library message with its printf values taken out, so it reads as a sentence:
// "Not a JPEG file: starts with 0x%02x 0x%02x" gives "Not a JPEG file", "Insufficient memory (case
// %d)" gives "Insufficient memory", "Huffman table 0x%02x was not defined" gives "Huffman table was
// not defined", "Cannot quantize to fewer than %d colors" gives "Cannot quantize to fewer colors".
// Appends the result to `out` (of kTextSize bytes, holding a string).
void append_without_values(const char* message, char* out) {
  const size_t base = std::strlen(out);
  const char* first_value = std::strchr(message, '%');
  if (!first_value) {
    std::snprintf(out + base, kTextSize - base, "%s", message);
    return;
  }
  // Values after a colon are the details of what comes before it.
  const char* colon = nullptr;
  for (const char* p = message; p + 1 < first_value; ++p)
    if (p[0] == ':' && p[1] == ' ') colon = p;
  if (colon) {
    std::snprintf(out + base, kTextSize - base, "%.*s", int(colon - message), message);
    return;
  }
  size_t kept_starts[64];  // where each kept word begins in out
  int kept = 0;
  size_t length = base;
  for (const char* word = message; *word;) {
    const size_t size = std::strcspn(word, " ");
    const char* next = word + size + (word[size] == ' ' ? 1 : 0);
    if (size == 0) {
      word = next;
      continue;
    }
    if (std::memchr(word, '%', size) == nullptr) {
      if (kept < 64 && length + size + 2 < kTextSize) {
        if (kept > 0) out[length++] = ' ';
        kept_starts[kept++] = length;
        std::memcpy(out + length, word, size);
        length += size;
      }
    } else {
      // A value's own label goes with it ("(case %d)", "than %d"); a colon after it stays.
      const char last = word[size - 1];
      auto drop_last = [&] {
        length = kept_starts[--kept];
        if (kept > 0) --length;  // the space before it
      };
      if (kept > 0 && length - kept_starts[kept - 1] == 4 &&
          std::strncmp(out + kept_starts[kept - 1], "than", 4) == 0)
        drop_last();
      if (last == ')' && kept > 0 && out[kept_starts[kept - 1]] == '(') drop_last();
      if (last == ':' && kept > 0 && length + 2 < kTextSize) out[length++] = ':';
    }
    word = next;
  }
  out[length] = '\0';
}

void make_library_texts() {
  jpeg_error_mgr library;
  jpeg_std_error(&library);
  const int last = std::min(library.last_jpeg_message, kMaxLibraryCodes - 1);
  for (int code = 1; code <= last; ++code) {
    const char* message = library.jpeg_message_table[code];
    if (!message) continue;
    const char* name = code < library_name_count ? library_names[code] : "";
    char* text = library_texts[code];
    std::snprintf(text, kTextSize, "%s", kPrefix);
    if (starts_with(name, "JTRC_") || starts_with(name, "JMSG_")) {
      // A note, not a problem: a JPEG load ends with one only when the picture is refused after its
      // header was read without error, for its colour space, or after many warnings.
      std::snprintf(text + std::strlen(text), kTextSize - std::strlen(text), "%s",
                    "a colour space it does not convert (CMYK or YCCK), or a damaged header");
    } else if (std::strcmp(name, "JERR_IMAGE_TOO_BIG") == 0) {
      // The one value that is a fixed limit of the library: filled in.
      char filled[kTextSize];
      std::snprintf(filled, sizeof filled, message, unsigned(JPEG_MAX_DIMENSION));
      append_without_values(filled, text);
    } else {
      append_without_values(message, text);
    }
  }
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
  static const bool made = (make_library_texts(), true);
  (void)made;
  if (status > 0 && status < kMaxLibraryCodes && library_texts[status][0] != '\0')
    return library_texts[status];
  return "unknown status";
}
