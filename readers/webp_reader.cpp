// WebP reader module (libwebp): still pictures, lossy or lossless, and the first frame of an
// animation (as the animation shows it: laid on its canvas), delivered as red-green-blue rows, top
// row first. An alpha channel is laid over the alpha background; an ICCP chunk's profile is handed to
// the driver for the conversion to sRGB.
//
// libwebp decodes from memory: the file is read whole through the byte source (so the encrypted
// container is unwrapped) and decoded whole on opening. libwebp prints nothing.
//
// Codes: errors 265 (not a WebP file), 266 (damaged WebP: libwebp refuses the data, also a file cut
// short), 267 (a WebP feature libwebp does not decode), 40 and 118 from the byte source,
// LOAD_STATUS_TOO_LARGE before the file copy or the decoded picture would pass the memory limit,
// LOAD_STATUS_NO_MEMORY when they cannot be had.
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "readers/picture_limits.h"
#include "readers/reader.h"
#include "readers/row_output.h"
#include "readers/library_source.h"

namespace {

struct webp_source {
  reader_source pub;
  reader_context* context;
  uint8_t* file_data;   // the whole file, from malloc
  size_t file_size;
  uint8_t* decoded;     // still pictures: the decoded picture, from malloc
  WebPAnimDecoder* animation;  // animations: owns the decoded first frame
  uint8_t* profile;     // the ICCP chunk's profile, from malloc
  decoded_rows rows;
};

webp_source* webp_of(byte_source* src) { return reinterpret_cast<webp_source*>(src); }

unsigned get_row(reader_context* ctx, byte_source* src) {
  webp_source* s = webp_of(src);
  return next_decoded_row(&s->rows, ctx, s->pub.background);
}

int status_code(VP8StatusCode status) {
  return status == VP8_STATUS_UNSUPPORTED_FEATURE ? WEBP_UNSUPPORTED : WEBP_DAMAGED;
}

// Keeps a copy of the ICCP chunk's profile (the file copy goes before the rows are read). A file
// whose chunks the demuxer cannot list simply has no profile here; the decoder judges the picture.
void keep_profile(webp_source* s) {
  const WebPData data = {s->file_data, s->file_size};
  WebPDemuxer* demux = WebPDemux(&data);
  if (!demux) return;
  WebPChunkIterator chunk;
  if ((WebPDemuxGetI(demux, WEBP_FF_FORMAT_FLAGS) & ICCP_FLAG) &&
      WebPDemuxGetChunk(demux, "ICCP", 1, &chunk)) {
    s->profile = static_cast<uint8_t*>(std::malloc(chunk.chunk.size));
    if (s->profile) {
      std::memcpy(s->profile, chunk.chunk.bytes, chunk.chunk.size);
      s->pub.icc_profile = s->profile;
      s->pub.icc_profile_size = chunk.chunk.size;
    }
    WebPDemuxReleaseChunkIterator(&chunk);
  }
  WebPDemuxDelete(demux);
}

bool is_webp_signature(const uint8_t* data, size_t size) {
  return size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0;
}

void start_input(reader_context* ctx, byte_source* src) {
  webp_source* s = webp_of(src);
  j_common_ptr common = common_of(ctx);
  s->pub.buffer_height = 1;
  s->pub.buffer = s->rows.row_pointer;

  if (!read_whole_source(src, ctx, &s->file_data, &s->file_size)) return;
  if (!is_webp_signature(s->file_data, s->file_size)) {
    reader_error(common, WEBP_NOT_WEBP);
    return;
  }
  WebPBitstreamFeatures features;
  const VP8StatusCode status = WebPGetFeatures(s->file_data, s->file_size, &features);
  if (status != VP8_STATUS_OK) {
    reader_error(common, status_code(status));
    return;
  }
  if (features.width <= 0 || features.height <= 0) {
    reader_error(common, WEBP_DAMAGED);
    return;
  }
  keep_profile(s);
  const uint32_t width = static_cast<uint32_t>(features.width);
  const uint32_t height = static_cast<uint32_t>(features.height);
  s->pub.has_alpha = features.has_alpha ? 1 : 0;
  // The canvas around an animation's first frame may be transparent.
  const bool rgba = features.has_alpha || features.has_animation;
  const size_t channels = rgba ? 4 : 3;
  const uint8_t* pixels = nullptr;
  if (!picture_memory_fits(common, uint64_t{width} * channels, height)) return;

  if (features.has_animation) {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) {
      reader_error(common, WEBP_UNSUPPORTED);
      return;
    }
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    const WebPData data = {s->file_data, s->file_size};
    s->animation = WebPAnimDecoderNew(&data, &options);
    WebPAnimInfo info;
    uint8_t* frame = nullptr;
    int timestamp = 0;
    if (!s->animation || !WebPAnimDecoderGetInfo(s->animation, &info) ||
        info.canvas_width != width || info.canvas_height != height ||
        !WebPAnimDecoderGetNext(s->animation, &frame, &timestamp)) {
      reader_error(common, WEBP_DAMAGED);
      return;
    }
    pixels = frame;
  } else {
    const size_t bytes = size_t{width} * channels * height;
    s->decoded = static_cast<uint8_t*>(std::malloc(bytes));
    if (!s->decoded) {
      reader_error(common, LOAD_STATUS_NO_MEMORY);
      return;
    }
    const uint8_t* done =
        rgba ? WebPDecodeRGBAInto(s->file_data, s->file_size, s->decoded, bytes, int(width * channels))
             : WebPDecodeRGBInto(s->file_data, s->file_size, s->decoded, bytes, int(width * channels));
    if (!done) {
      reader_error(common, WEBP_DAMAGED);
      return;
    }
    pixels = s->decoded;
  }
  // The file copy is no longer needed (an animation decoder keeps its own frame buffers).
  if (!s->animation) {
    std::free(s->file_data);
    s->file_data = nullptr;
  }
  if (!start_decoded_rows(&s->rows, ctx, pixels, width * channels, rgba, width, height)) return;
  s->pub.src.get_pixel_rows = get_row;
}

void finish_input(reader_context*, byte_source* src) {
  webp_source* s = webp_of(src);
  if (s->animation) WebPAnimDecoderDelete(s->animation);
  s->animation = nullptr;
  std::free(s->file_data);
  std::free(s->decoded);
  std::free(s->profile);
  s->file_data = s->decoded = s->profile = nullptr;
  end_decoded_rows(&s->rows);
}

}  // namespace

reader_source* webp_init(reader_context* ctx) {
  return &new_reader_source<webp_source>(ctx, start_input, finish_input)->pub;
}
