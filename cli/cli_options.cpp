#include "cli/cli_options.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "image/Warp.h"

namespace {

bool ParseUnsigned(const std::string& text, int base, uint64_t limit, uint64_t& value) {
  if (text.empty()) return false;
  value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return false;
    }
    value = value * uint64_t(base) + uint64_t(digit);
    if (value > limit) return false;
  }
  return true;
}

bool ParseFactor(const std::string& text, double& factor) {
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return false;
  errno = 0;
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  if (errno != 0 || *end != '\0' || !std::isfinite(value) || value < 0 || value > 150) return false;
  factor = value / 100.0;
  return true;
}

}  // namespace

bool ParseFlags(const std::string& text, uint32_t& flags) {
  uint64_t value;
  bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  if (!ParseUnsigned(hex ? text.substr(2) : text, hex ? 16 : 10, 0xFFFFFFFFu, value)) return false;
  flags = uint32_t(value);
  return true;
}

bool ParseSize(const std::string& text, uint32_t& width, uint32_t& height) {
  size_t x = text.find_first_of("xX");
  if (x == std::string::npos) return false;
  uint64_t w, h;
  if (!ParseUnsigned(text.substr(0, x), 10, 0x7FFFFFFF, w) ||
      !ParseUnsigned(text.substr(x + 1), 10, 0x7FFFFFFF, h) || w < 1 || h < 1)
    return false;
  width = uint32_t(w);
  height = uint32_t(h);
  return true;
}

bool ParseWarp(const std::string& text, double& factor_x, double& factor_y) {
  size_t comma = text.find(',');
  if (comma == std::string::npos) return false;
  return ParseFactor(text.substr(0, comma), factor_x) && ParseFactor(text.substr(comma + 1), factor_y);
}

bool ParseMode(const std::string& text, int& mode) {
  if (text == "nearest") mode = WARP_NEAREST;
  else if (text == "bilinear") mode = WARP_BILINEAR;
  else if (text == "bspline") mode = WARP_BSPLINE;
  else if (text == "area") mode = WARP_AREA;
  else return false;
  return true;
}

namespace {

// The length of the well-formed UTF-8 sequence at text[at], or 0 when the bytes there are not one.
size_t Utf8SequenceLength(const std::string& text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  size_t length;
  uint32_t code;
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

}  // namespace

std::string JsonEscape(const std::string& text) {
  std::string out;
  for (size_t at = 0; at < text.size(); ++at) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c >= 0x80) {
      // Well-formed UTF-8 passes; any other byte stands for the character of the same number.
      const size_t length = Utf8SequenceLength(text, at);
      if (length > 0) {
        out.append(text, at, length);
        at += length - 1;
      } else {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
        out += escaped;
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out += char(c);
        }
    }
  }
  return out;
}
