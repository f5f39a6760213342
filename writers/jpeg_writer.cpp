/*
 * Encodes an ImageRecord as a JPEG stream through libjpeg, turning the library's fatal errors into
 * a returned status by a long jump instead of ending the process. ErrorManager puts the library's
 * error record first, so the err pointer the library hands back can be read as the whole struct
 * that holds the jump buffer. Rows go top first through record_row_from_top. Grey-ramp records go
 * as one-channel grey, other palette records are expanded row by row into blue-green-red, and
 * 24-bit rows are handed over as stored.
 */
#include "writers/jpeg_writer.h"

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include <csetjmp>
#include <cstdlib>

#include "writers/picture_writer.h"
#include "writers/writer_rows.h"

namespace {

struct ErrorManager {
  jpeg_error_mgr manager;  // first, so the library's pointer is also ours
  std::jmp_buf exit;
};

// Stands in for the library's error exit, which must not return: it jumps back to the setjmp in
// encode_jpeg with the value 1.
[[noreturn]] void LeaveEncode(j_common_ptr common) {
  std::longjmp(reinterpret_cast<ErrorManager*>(common->err)->exit, 1);
}

// Warnings are not printed: the core writes nothing to the terminal.
void IgnoreMessage(j_common_ptr) {}

}  // namespace

int encode_jpeg(FILE* out, const ImageRecord& record, int quality) {
  if (record.info.biWidth > kJpegLargestSide || record.info.biHeight > kJpegLargestSide)
    return WRITE_TOO_WIDE;
  const bool palette = record_has_palette(record);
  const bool grey = palette && palette_is_grey_ramp(record);
  // Colour palette rows are expanded into this buffer; every other record is handed over as stored.
  uint8_t* expanded = nullptr;
  if (palette && !grey) {
    // One row of three bytes a pixel, reused for every row; a width of 800 gives 2400 bytes.
    expanded = static_cast<uint8_t*>(std::malloc(size_t(record.info.biWidth) * 3));
    if (!expanded) return WRITE_NO_MEMORY;
  }

  jpeg_compress_struct compress;
  ErrorManager errors;
  compress.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = LeaveEncode;
  errors.manager.output_message = IgnoreMessage;
  // setjmp gives 0 on the first pass; a later library error lands here with 1, and the stream's
  // error flag then tells a refused write from the encoder's own failure.
  if (setjmp(errors.exit)) {
    jpeg_destroy_compress(&compress);
    std::free(expanded);
    return std::ferror(out) ? WRITE_STREAM_FAILED : WRITE_ENCODER_FAILED;
  }
  jpeg_create_compress(&compress);
  jpeg_stdio_dest(&compress, out);
  compress.image_width = static_cast<JDIMENSION>(record.info.biWidth);
  compress.image_height = static_cast<JDIMENSION>(record.info.biHeight);
  compress.input_components = grey ? 1 : 3;
  // JCS_EXT_BGR lets the library read blue-green-red triples as they are, so 24-bit rows need no
  // swap.
  compress.in_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
  jpeg_set_defaults(&compress);
  jpeg_set_quality(&compress, quality, TRUE);
  // jpeg_set_defaults samples luma at 2x2, which leaves chroma at half resolution (4:2:0); setting
  // luma to 1x1 makes every channel full resolution (4:4:4).
  if (!grey && quality >= 90) {
    compress.comp_info[0].h_samp_factor = 1;
    compress.comp_info[0].v_samp_factor = 1;
  }
  jpeg_start_compress(&compress, TRUE);
  while (compress.next_scanline < compress.image_height) {
    const uint8_t* stored = record_row_from_top(record, compress.next_scanline);
    if (expanded) expand_palette_row(record, stored, record.info.biWidth, expanded, true);
    // The library's row type is not const, hence the cast on the stored row.
    JSAMPROW row = expanded ? expanded : const_cast<JSAMPLE*>(stored);
    jpeg_write_scanlines(&compress, &row, 1);
  }
  jpeg_finish_compress(&compress);
  jpeg_destroy_compress(&compress);
  std::free(expanded);
  return std::ferror(out) ? WRITE_STREAM_FAILED : WRITE_DONE;
}
