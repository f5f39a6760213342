// The command line's small parsers: flag words, sizes, warp factors and modes.
// Each parser returns true and fills its result, or false for text it does not accept whole.
#pragma once
#include <cstdint>
#include <string>

// Decimal, or hexadecimal after "0x"; must fit 32 bits.
bool ParseFlags(const std::string& text, uint32_t& flags);
// "WxH" with both at least 1.
bool ParseSize(const std::string& text, uint32_t& width, uint32_t& height);
// "H,V" in the window's units, each from 0 to 150 (decimals allowed), returned divided by 100.
bool ParseWarp(const std::string& text, double& factor_x, double& factor_y);
// "nearest", "bilinear", "bspline" or "area" as a WarpImage mode.
bool ParseMode(const std::string& text, int& mode);
