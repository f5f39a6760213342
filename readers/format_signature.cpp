/*
 * Identifies an image file's format from the first bytes it holds. format_from_signature tests
 * fixed signatures in turn and returns the first match, keeping every read within count.
 * signature_name turns a result into a short name. file_signature_format reads one block through
 * crypt_open, then either tests it as read or decodes the part after the returned offset and tests
 * that.
 */
#include "readers/format_signature.h"

#include <cstdio>
#include <cstring>

#include "platform/open_file.h"
#include "readers/crypt.h"

namespace {

// True only when at least length bytes are available and they equal text, so short input never
// matches.
bool starts_with(const uint8_t* bytes, size_t count, const char* text, size_t length) {
  return count >= length && std::memcmp(bytes, text, length) == 0;
}

// An ISO media file's brand list names a HEIF coding: still pictures (mif1, msf1), HEVC (heic, heix,
// hevc, hevx, heim, heis), AVIF (avif, avis).
bool is_heif_brand(const uint8_t* brand) {
  static const char* const brands[] = {"mif1", "msf1", "heic", "heix", "hevc", "hevx",
                                       "heim", "heis", "avif", "avis"};
  for (const char* b : brands)
    if (std::memcmp(brand, b, 4) == 0) return true;
  return false;
}

}  // namespace

signature_format format_from_signature(const uint8_t* bytes, size_t count) {
  if (starts_with(bytes, count, "\x89PNG\r\n\x1a\n", 8)) return signature_format::png;
  if (starts_with(bytes, count, "\xFF\xD8\xFF", 3)) return signature_format::jpeg;
  if (starts_with(bytes, count, "GIF87a", 6) || starts_with(bytes, count, "GIF89a", 6))
    return signature_format::gif;
  if (starts_with(bytes, count, "II*\0", 4) || starts_with(bytes, count, "MM\0*", 4) ||
      starts_with(bytes, count, "II+\0", 4) || starts_with(bytes, count, "MM\0+", 4))
    return signature_format::tiff;
  // WEBP sits at offset 8, so 12 bytes must be present before that compare.
  if (count >= 12 && starts_with(bytes, count, "RIFF", 4) && std::memcmp(bytes + 8, "WEBP", 4) == 0)
    return signature_format::webp;
  if (starts_with(bytes, count, "SIMPLE  =", 9)) return signature_format::fits;
  // Sixteen bytes cover size, type, major brand and minor version, so reading the major brand
  // below stays in bounds.
  if (count >= 16 && std::memcmp(bytes + 4, "ftyp", 4) == 0) {
    // The box: size, "ftyp", major brand, minor version, compatible brands.
    uint32_t box = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
    // A declared size beyond the bytes read is clamped: a box claiming 64 bytes in a 20-byte read
    // scans only the brand at 16..19.
    if (box > count) box = uint32_t(count);
    if (is_heif_brand(bytes + 8)) return signature_format::heif;
    // Compatible brands begin at offset 16, after the major brand and minor version.
    for (uint32_t at = 16; at + 4 <= box; at += 4)
      if (is_heif_brand(bytes + at)) return signature_format::heif;
  }
  // "BM" then a header size the BMP reader takes: the two letters alone are common text.
  if (count >= 18 && bytes[0] == 'B' && bytes[1] == 'M') {
    // Little-endian 32-bit value at offset 14.
    const uint32_t header = bytes[14] | bytes[15] << 8 | bytes[16] << 16 | uint32_t(bytes[17]) << 24;
    if (header == 12 || header == 40 || header == 52 || header == 56 || header == 64 ||
        header == 108 || header == 124)
      return signature_format::bmp;
  }
  return signature_format::unknown;
}

const char* signature_name(signature_format format) {
  switch (format) {
    case signature_format::jpeg: return "jpeg";
    case signature_format::gif: return "gif";
    case signature_format::bmp: return "bmp";
    case signature_format::fits: return "fits";
    case signature_format::png: return "png";
    case signature_format::tiff: return "tiff";
    case signature_format::webp: return "webp";
    case signature_format::heif: return "heif";
    case signature_format::unknown: break;
  }
  return "";
}

signature_format file_signature_format(const char* path, const char* key) {
  FILE* file = open_file_for_reading(path);
  if (!file) return signature_format::unknown;
  unsigned char block[4096];
  // Only the first block is read, since every signature tested sits near the start.
  const long count = static_cast<long>(std::fread(block, 1, sizeof block, file));
  std::fclose(file);
  // An empty or failed read yields unknown.
  if (count <= 0) return signature_format::unknown;
  crypt_state state;
  std::memset(&state, 0, sizeof state);
  const int32_t header = crypt_open(&state, key, block, count);
  if (header == CRYPT_BAD_KEY) return signature_format::unknown;
  // Not a container, so the raw bytes are tested as read.
  if (header == CRYPT_NOT_CONTAINER)
    return format_from_signature(block, static_cast<size_t>(count));
  // The return value serves as the offset where the payload begins; that part is decoded within
  // block, and the same bytes are then tested.
  crypt_decode(&state, block + header, count - header);
  return format_from_signature(block + header, static_cast<size_t>(count - header));
}
