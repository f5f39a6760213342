#include "writers/webp_writer.h"

#include <webp/encode.h>

#include <cstdlib>

#include "writers/picture_writer.h"
#include "writers/writer_rows.h"

namespace {

int WriteToStream(const uint8_t* data, size_t size, const WebPPicture* picture) {
  return std::fwrite(data, 1, size, static_cast<FILE*>(picture->custom_ptr)) == size;
}

int StatusOf(WebPEncodingError error) {
  switch (error) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
      return WRITE_NO_MEMORY;
    case VP8_ENC_ERROR_BAD_DIMENSION:
      return WRITE_TOO_WIDE;
    case VP8_ENC_ERROR_BAD_WRITE:
      return WRITE_STREAM_FAILED;
    default:
      return WRITE_ENCODER_FAILED;
  }
}

// The record's colours as blue-green-red rows, top row first: pixel memory itself when it holds
// colours (read bottom-up through a negative stride), else a new block of expanded palette rows
// that the caller frees.
const uint8_t* TopRow(const ImageRecord& record, int64_t& stride, uint8_t*& expanded) {
  expanded = nullptr;
  if (!record_has_palette(record)) {
    stride = -record_stride(record);
    return record_row_from_top(record, 0);
  }
  const int64_t width = record.info.biWidth;
  stride = width * 3;
  expanded = static_cast<uint8_t*>(std::malloc(size_t(stride * record.info.biHeight)));
  if (!expanded) return nullptr;
  for (int64_t row = 0; row < record.info.biHeight; ++row)
    expand_palette_row(record, record_row_from_top(record, row), width, expanded + row * stride, true);
  return expanded;
}

}  // namespace

int encode_webp(FILE* out, const ImageRecord& record, int quality) {
  if (record.info.biWidth > kWebpLargestSide || record.info.biHeight > kWebpLargestSide)
    return WRITE_TOO_WIDE;
  WebPConfig config;
  WebPPicture picture;
  if (!WebPConfigInit(&config) || !WebPPictureInit(&picture)) return WRITE_ENCODER_FAILED;
  config.lossless = quality >= 100;
  // Lossless reads the quality as effort: the library's default balance of size and time.
  config.quality = config.lossless ? 75.0f : float(quality);
  picture.use_argb = config.lossless;
  picture.width = record.info.biWidth;
  picture.height = record.info.biHeight;
  picture.writer = WriteToStream;
  picture.custom_ptr = out;

  int64_t stride = 0;
  uint8_t* expanded = nullptr;
  const uint8_t* top = TopRow(record, stride, expanded);
  if (!top) return WRITE_NO_MEMORY;
  int status = WRITE_DONE;
  if (!WebPPictureImportBGR(&picture, top, int(stride)))
    status = WRITE_NO_MEMORY;
  else if (!WebPEncode(&config, &picture))
    status = StatusOf(picture.error_code);
  WebPPictureFree(&picture);
  std::free(expanded);
  if (status == WRITE_DONE && std::ferror(out)) status = WRITE_STREAM_FAILED;
  return status;
}
