// Telling a picture format by the first bytes of a file, for a file whose name gives the wrong
// format (a PNG saved as .jpg, a JPEG saved as .bmp).
#pragma once
#include <cstddef>
#include <cstdint>

enum class signature_format { unknown, jpeg, gif, bmp, fits, png, tiff, webp, heif };

// The format whose signature `bytes` start with; unknown for none (Targa files have no signature).
signature_format format_from_signature(const uint8_t* bytes, size_t count);

// The format's name in the format table (picture_formats.h): "png"; "" for unknown.
const char* signature_name(signature_format format);

// The same for the file at `path`: its first bytes, unwrapped when it is an encrypted container that
// `key` opens. Unknown when it cannot be read.
signature_format file_signature_format(const char* path, const char* key);
