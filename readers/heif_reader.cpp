// HEIF reader module (libheif): the primary picture of a HEIC or AVIF file (or any HEIF file whose
// coding libheif decodes), with its rotation, mirroring and cropping applied, delivered as
// red-green-blue rows, top row first. Pictures of more than 8 bits are reduced to 8 by libheif; an
// alpha picture is laid over the alpha background. A raw ICC profile, or one made from colour code
// points other than sRGB's (wider primaries, a linear or gamma transfer), is handed to the driver for
// the conversion to sRGB.
//
// libheif decodes from memory: the file is read whole through the byte source (so the encrypted
// container is unwrapped) and decoded whole on opening. libheif reports errors as values; a C++
// exception escaping it is caught here and reported as damage.
//
// Codes: errors 268 (not a HEIF file), 269 (damaged HEIF), 270 (a HEIF coding or feature libheif
// cannot decode), 40 and 118 from the byte source, LOAD_STATUS_TOO_LARGE before the file copy or the
// decoded picture would pass the memory limit, LOAD_STATUS_NO_MEMORY when they cannot be had.
#include <libheif/heif.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "readers/colour_profile.h"
#include "readers/picture_limits.h"
#include "readers/reader.h"
#include "readers/row_output.h"
#include "readers/library_source.h"

namespace {

struct heif_source {
  reader_source pub;
  reader_context* context;
  uint8_t* file_data;  // the whole file, from malloc
  size_t file_size;
  heif_context* heif;
  heif_image_handle* handle;
  heif_image* image;
  uint8_t* profile;  // the raw ICC profile ("prof" or "rICC"), from malloc
  decoded_rows rows;
};

heif_source* heif_of(byte_source* src) { return reinterpret_cast<heif_source*>(src); }

unsigned get_row(reader_context* ctx, byte_source* src) {
  heif_source* s = heif_of(src);
  return next_decoded_row(&s->rows, ctx, s->pub.background);
}

int status_code(const heif_error& error) {
  switch (error.code) {
    case heif_error_Unsupported_filetype:
    case heif_error_Unsupported_feature:
    case heif_error_Decoder_plugin_error:
      return HEIF_UNSUPPORTED;
    case heif_error_Memory_allocation_error:
      return LOAD_STATUS_NO_MEMORY;
    default:
      return HEIF_DAMAGED;
  }
}

// Opens the file copy and decodes its primary picture. Returns 0 or the code to report.
int decode(heif_source* s) {
  j_common_ptr common = common_of(s->context);
  s->heif = heif_context_alloc();
  if (!s->heif) return LOAD_STATUS_NO_MEMORY;
  heif_error error = heif_context_read_from_memory_without_copy(s->heif, s->file_data,
                                                                s->file_size, nullptr);
  if (error.code != heif_error_Ok) return status_code(error);
  error = heif_context_get_primary_image_handle(s->heif, &s->handle);
  if (error.code != heif_error_Ok) return status_code(error);
  const int width = heif_image_handle_get_width(s->handle);
  const int height = heif_image_handle_get_height(s->handle);
  if (width <= 0 || height <= 0) return HEIF_DAMAGED;
  s->pub.has_alpha = heif_image_handle_has_alpha_channel(s->handle) ? 1 : 0;
  const uint64_t channels = s->pub.has_alpha ? 4 : 3;
  if (!picture_memory_fits(common, uint64_t(width) * channels, uint64_t(height))) return -1;

  // A raw ICC profile is kept for the conversion to sRGB; colour described by code points (nclx)
  // other than sRGB's is given a profile made from them.
  const heif_color_profile_type profile_type = heif_image_handle_get_color_profile_type(s->handle);
  if (profile_type == heif_color_profile_type_prof || profile_type == heif_color_profile_type_rICC) {
    const size_t size = heif_image_handle_get_raw_color_profile_size(s->handle);
    s->profile = size > 0 ? static_cast<uint8_t*>(std::malloc(size)) : nullptr;
    if (s->profile &&
        heif_image_handle_get_raw_color_profile(s->handle, s->profile).code == heif_error_Ok) {
      s->pub.icc_profile = s->profile;
      s->pub.icc_profile_size = size;
    }
  } else if (profile_type == heif_color_profile_type_nclx) {
    heif_color_profile_nclx* nclx = nullptr;
    if (heif_image_handle_get_nclx_color_profile(s->handle, &nclx).code == heif_error_Ok && nclx) {
      const double primaries[3][2] = {{nclx->color_primary_red_x, nclx->color_primary_red_y},
                                      {nclx->color_primary_green_x, nclx->color_primary_green_y},
                                      {nclx->color_primary_blue_x, nclx->color_primary_blue_y}};
      const double white[2] = {nclx->color_primary_white_x, nclx->color_primary_white_y};
      size_t size = 0;
      s->profile = profile_from_code_points(primaries, white, nclx->color_primaries,
                                            nclx->transfer_characteristics, &size);
      if (s->profile) {
        s->pub.icc_profile = s->profile;
        s->pub.icc_profile_size = size;
      }
    }
    heif_nclx_color_profile_free(nclx);
  }

  heif_decoding_options* options = heif_decoding_options_alloc();
  if (!options) return LOAD_STATUS_NO_MEMORY;
  options->convert_hdr_to_8bit = 1;
  error = heif_decode_image(s->handle, &s->image, heif_colorspace_RGB,
                            s->pub.has_alpha ? heif_chroma_interleaved_RGBA
                                             : heif_chroma_interleaved_RGB,
                            options);
  heif_decoding_options_free(options);
  if (error.code != heif_error_Ok) return status_code(error);
  if (heif_image_get_bits_per_pixel_range(s->image, heif_channel_interleaved) != 8)
    return HEIF_UNSUPPORTED;
  const int decoded_width = heif_image_get_width(s->image, heif_channel_interleaved);
  const int decoded_height = heif_image_get_height(s->image, heif_channel_interleaved);
  int stride = 0;
  // Writable: rows without alpha are delivered where they lie and converted to sRGB in place.
  uint8_t* pixels = heif_image_get_plane(s->image, heif_channel_interleaved, &stride);
  if (!pixels || decoded_width <= 0 || decoded_height <= 0 || stride < decoded_width * int(channels))
    return HEIF_DAMAGED;
  if (!start_decoded_rows(&s->rows, s->context, pixels, size_t(stride), s->pub.has_alpha,
                          JDIMENSION(decoded_width), JDIMENSION(decoded_height)))
    return -1;
  return 0;
}

// libheif's probes take the first bytes of the file as an int count.
int probe_length(size_t size) { return size > size_t{1} << 20 ? 1 << 20 : int(size); }

bool is_heif_signature(const uint8_t* data, size_t size) {
  return size >= 12 && std::memcmp(data + 4, "ftyp", 4) == 0 &&
         heif_check_filetype(data, probe_length(size)) != heif_filetype_no;
}

void start_input(reader_context* ctx, byte_source* src) {
  heif_source* s = heif_of(src);
  j_common_ptr common = common_of(ctx);
  s->pub.buffer_height = 1;
  s->pub.buffer = s->rows.row_pointer;

  if (!read_whole_source(src, ctx, &s->file_data, &s->file_size)) return;
  if (!is_heif_signature(s->file_data, s->file_size)) {
    reader_error(common, HEIF_NOT_HEIF);
    return;
  }
  const char* mime = heif_get_file_mime_type(s->file_data, probe_length(s->file_size));
  s->pub.format_name = mime && std::strcmp(mime, "image/avif") == 0 ? "avif" : "heic";
  int code;
  try {
    code = decode(s);
  } catch (...) {
    code = HEIF_DAMAGED;
  }
  if (code != 0) {
    if (code > 0 && ctx->err->num_warnings == 0) reader_error(common, code);
    ctx->image_width = ctx->image_height = 0;
    return;
  }
  s->pub.src.get_pixel_rows = get_row;
}

void finish_input(reader_context*, byte_source* src) {
  heif_source* s = heif_of(src);
  try {
    if (s->image) heif_image_release(s->image);
    if (s->handle) heif_image_handle_release(s->handle);
    if (s->heif) heif_context_free(s->heif);
  } catch (...) {
  }
  s->image = nullptr;
  s->handle = nullptr;
  s->heif = nullptr;
  std::free(s->file_data);
  std::free(s->profile);
  s->file_data = s->profile = nullptr;
  end_decoded_rows(&s->rows);
}

}  // namespace

reader_source* heif_init(reader_context* ctx) {
  return &new_reader_source<heif_source>(ctx, start_input, finish_input)->pub;
}
