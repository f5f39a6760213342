// The JSON line that `info` prints for each file, written with nlohmann/json.
#pragma once
#include <cstdint>
#include <string>

#include "image/ImageRecord.h"

// `text` as a JSON string, quotes included. Well-formed UTF-8 passes as it is; every other byte
// becomes \u00XX, the character with the byte's number, so any file name gives valid JSON.
std::string JsonString(const std::string& text);

// {"file":...,"status":N,"width":W,...,"orientation":O}, one line without its newline: what loading
// `file` gave (`status` and `record`).
std::string InfoJson(const std::string& file, int32_t status, const ImageRecord& record);
