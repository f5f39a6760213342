/*
 * Turns command-line words into numbers, each parser accepting its text whole or not at all.
 * Integers go through ParseUnsigned, and warp factors go through ParseFactor, which lets strtod
 * see only digits and dots.
 */
#include "cli/cli_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "image/Warp.h"

namespace {

// Digits only: signs, spaces and an empty string are refused. value is still written when the text
// fails, so callers copy it out only on success.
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
    // The limit is checked after each digit, so value never exceeds limit x base + 15 and cannot
    // overflow 64 bits. "4294967296" fails at its last digit against 0xFFFFFFFF.
    if (value > limit) return false;
  }
  return true;
}

bool ParseFactor(const std::string& text, double& factor) {
  // Only digits and dots reach strtod, so signs, exponents, "inf", "nan" and hex forms are
  // refused. "." or "1.2.3" leave end short of the terminator and fail below.
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return false;
  errno = 0;
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  // Example: "133.33" passes and becomes 1.3333, while "150.5" fails.
  if (errno != 0 || *end != '\0' || !std::isfinite(value) || value < 0 || value > 150) return false;
  factor = value / 100.0;
  return true;
}

}  // namespace

bool ParseFlags(const std::string& text, uint32_t& flags) {
  uint64_t value;
  // A bare "0x" is two characters long, so it is read as decimal and fails on 'x'.
  bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  if (!ParseUnsigned(hex ? text.substr(2) : text, hex ? 16 : 10, 0xFFFFFFFFu, value)) return false;
  flags = uint32_t(value);
  return true;
}

bool ParseSize(const std::string& text, uint32_t& width, uint32_t& height) {
  // The split is at the first x. In "1920x1080x5" the height text "1080x5" fails, and "0x5" fails
  // on its zero width. The 0x7FFFFFFF limit keeps both values within a signed int.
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
  // The split is at the first comma, so "1,2,3" fails because the second half contains a comma.
  return ParseFactor(text.substr(0, comma), factor_x) && ParseFactor(text.substr(comma + 1), factor_y);
}

bool ParseMode(const std::string& text, int& mode) {
  // Exact and case-sensitive: "Nearest" fails and leaves mode unchanged.
  if (text == "nearest") mode = WARP_NEAREST;
  else if (text == "bilinear") mode = WARP_BILINEAR;
  else if (text == "bspline") mode = WARP_BSPLINE;
  else if (text == "area") mode = WARP_AREA;
  else return false;
  return true;
}
