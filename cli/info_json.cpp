#include "cli/info_json.h"

#include <cstring>

#include <nlohmann/json.hpp>

namespace {

// The length of the well-formed UTF-8 sequence (or ASCII character) at text[at], or 0 when the bytes
// there are not one.
size_t Utf8SequenceLength(const std::string& text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  size_t length;
  uint32_t code;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2, code = lead & 0x1F;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3, code = lead & 0x0F;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4, code = lead & 0x07;
  else return 0;
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(at + i) & 0x3F);
  }
  const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  return overlong || surrogate || code > 0x10FFFF ? 0 : length;
}

// The library's text for the JSON string `text` (well-formed UTF-8), without its quotes.
std::string EscapedBody(const std::string& text, bool ensure_ascii) {
  const std::string quoted = nlohmann::json(text).dump(-1, ' ', ensure_ascii);
  return quoted.substr(1, quoted.size() - 2);
}

}  // namespace

std::string JsonString(const std::string& text) {
  // The library takes only well-formed UTF-8: runs of it go in as they are, written unescaped; each
  // other byte goes in as the character with its number (U+0080 to U+00FF), written as \u00XX so
  // that it stays apart from the same character spelt in UTF-8.
  std::string out = "\"";
  size_t run = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t length = Utf8SequenceLength(text, at);
    if (length > 0) {
      at += length;
      continue;
    }
    out += EscapedBody(text.substr(run, at - run), false);
    const unsigned char byte = static_cast<unsigned char>(text[at]);
    out += EscapedBody({char(0xC0 | byte >> 6), char(0x80 | (byte & 0x3F))}, true);
    run = ++at;
  }
  return out + EscapedBody(text.substr(run), false) + "\"";
}

std::string InfoJson(const std::string& file, int32_t status, const ImageRecord& record) {
  nlohmann::ordered_json transparent = nullptr;
  if (record.has_transparent) {
    const RgbQuad& c = record.transparent_colour;
    transparent = {c.rgbRed, c.rgbGreen, c.rgbBlue};
  }
  const nlohmann::ordered_json fields = {
      {"status", status},
      {"width", record.width},
      {"height", record.height},
      {"source_width", record.source_width},
      {"source_height", record.source_height},
      {"bits", record.info.biBitCount},
      {"scale_denom", record.scale_denom},
      {"encrypted", record.is_encrypted},
      {"transparent", transparent},
      {"warnings", record.warnings},
      {"format", std::string(record.format, strnlen(record.format, sizeof record.format))},
      {"alpha", record.has_alpha},
      {"orientation", record.orientation},
  };
  // The file name leads, written by JsonString since it may hold bytes outside UTF-8; the library
  // writes the rest of the object ("{" dropped), and never throws on a format name it could not take.
  const std::string rest = fields.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  return "{\"file\":" + JsonString(file) + "," + rest.substr(1);
}
