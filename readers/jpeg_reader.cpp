#include "readers/jpeg_reader.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "readers/colour_profile.h"
#include "readers/exif_orientation.h"
#include "readers/load_driver.h"
#include "readers/picture_limits.h"
#include "readers/reader.h"
#include "readers/row_output.h"

namespace {

jpeg_file_source* file_source_of(j_decompress_ptr dobj) {
  return reinterpret_cast<jpeg_file_source*>(dobj->src);
}

// The source's own errors end the decode: the armed exit takes them out of the library call.
void raise_error(j_decompress_ptr dobj, int code) {
  dobj->err->msg_code = code;
  dobj->err->error_exit(reinterpret_cast<j_common_ptr>(dobj));
}

void init_source(j_decompress_ptr dobj) { file_source_of(dobj)->start_of_file = 1; }

boolean fill_input_buffer(j_decompress_ptr dobj) {
  jpeg_file_source* source = file_source_of(dobj);
  // Loops only when a block holds nothing but container header or skipped header bytes: the library
  // must never be handed an empty buffer.
  for (;;) {
    size_t count = std::fread(source->buffer, 1, JPEG_SOURCE_BLOCK_SIZE, source->input_file);
    size_t skip = 0;
    source->bytes_read += count;
    if (count < JPEG_SOURCE_BLOCK_SIZE) source->ended = 1;
    if (count == 0) {
      if (source->start_of_file) {
        raise_error(dobj, LOAD_STATUS_EMPTY);
        return FALSE;
      }
      dobj->err->msg_code = LOAD_STATUS_JPEG_PREMATURE_END;
      dobj->err->emit_message(reinterpret_cast<j_common_ptr>(dobj), -1);
      // An end-of-image marker lets the library finish the picture from what it has.
      source->buffer[0] = 0xFF;
      source->buffer[1] = JPEG_EOI;
      source->pub.next_input_byte = source->buffer;
      source->pub.bytes_in_buffer = 2;
      return TRUE;
    }
    if (source->start_of_file) {
      int32_t header = crypt_open(&source->crypt, source->key, source->buffer, long(count));
      if (header == CRYPT_BAD_KEY) {
        raise_error(dobj, LOAD_STATUS_BAD_KEY);
        return FALSE;
      }
      source->is_encrypted = header != CRYPT_NOT_CONTAINER;
      if (source->is_encrypted) skip = size_t(header);
      source->start_of_file = 0;
    } else if (source->is_encrypted) {
      // Header bytes a long version-2 skip pushed past the first block: dropped, not deciphered.
      skip = size_t(crypt_take_skip(&source->crypt, long(count)));
    }
    if (source->is_encrypted) crypt_decode(&source->crypt, source->buffer + skip, long(count - skip));
    if (count > skip) {
      source->pub.next_input_byte = source->buffer + skip;
      source->pub.bytes_in_buffer = count - skip;
      return TRUE;
    }
  }
}

void skip_input_data(j_decompress_ptr dobj, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* source = dobj->src;
  // After the first block every fill delivers at least the two marker bytes, so this ends.
  while (size_t(count) > source->bytes_in_buffer) {
    count -= long(source->bytes_in_buffer);
    source->fill_input_buffer(dobj);
  }
  source->next_input_byte += count;
  source->bytes_in_buffer -= size_t(count);
}

void term_source(j_decompress_ptr) {}

// Plain colour output is asked of the library in the stored order (blue, green, red) and decoded
// straight into the record's pixel memory, so no per-pixel pass follows the library's own. The
// library writes the row at the cursor's next position; storing it only moves the cursor there.
// Padding needs no writing: pixel memory starts zero-filled.
bool decode_in_place(j_decompress_ptr dobj) {
#ifdef JCS_EXTENSIONS
  return !dobj->quantize_colors && dobj->out_color_space == JCS_RGB;
#else
  (void)dobj;
  return false;
#endif
}

JSAMPROW next_row_in_place(const row_output* out) {
  const ImageRecord* record = out->record;
  if (out->rows_stored >= record->height) return nullptr;
  return record->row_cursor - record->stride;
}

void put_row_in_place(j_decompress_ptr, row_output* out, JDIMENSION) {
  if (!next_row_in_place(out)) return;
  out->rows_stored += 1;
  out->record->row_cursor -= out->record->stride;
}

bool decode_failed(const error_sink& sink) {
  return sink.error_count > 0 || sink.pub.num_warnings > 5;
}

// Every scan of a multi-scan file visits each block of the components it covers, so a small file of
// many scans over a huge frame costs far more than reading it warrants. Past this many block visits
// (about a second's work) the decode is given up; a real progressive file of a dozen scans stays
// far below it even at 300 megapixels.
constexpr uint64_t kScanWorkLimit = uint64_t{200} << 20;

// Once its data run out the library completes the picture from nothing, which for a frame far larger
// than the file costs seconds and shows nothing the file held. With the whole file read, the decode
// is given up when more than kPointlessPixels remain, and more than kPixelsPerByteRead for every
// byte read: no real JPEG packs more than a few hundred pixels into a byte, and a real photo cut
// short (even 100 megapixels cut at 1 MB) is completed as usual.
constexpr uint64_t kPointlessPixels = 50'000'000;
constexpr uint64_t kPixelsPerByteRead = 1024;

bool completion_is_pointless(j_decompress_ptr dobj) {
  const jpeg_file_source* source = file_source_of(dobj);
  if (!source->ended || dobj->output_scanline >= dobj->output_height) return false;
  const uint64_t pixels_left = uint64_t{dobj->output_height - dobj->output_scanline} * dobj->output_width;
  return pixels_left > kPointlessPixels && pixels_left / kPixelsPerByteRead > source->bytes_read;
}

// The progress record the library calls back through, with the block visits of the scans so far.
struct scan_watch {
  jpeg_progress_mgr pub;
  int scan;         // the scan whose blocks were last counted
  uint64_t visits;  // blocks of every scan begun so far, counted when each begins
};

// The library calls this between its steps. It leaves the library as soon as an error has been
// counted, which the driver would only see once the step returned, once the scans begun have cost
// more than kScanWorkLimit block visits, or once completing a picture whose file ended early is
// pointless; the load then ends as after an error (the picture keeps what was decoded, the rest
// black). Warnings let the step finish, as they do without the watch.
void watch_decode(j_common_ptr cinfo) {
  auto dobj = reinterpret_cast<j_decompress_ptr>(cinfo);
  error_sink* sink = sink_of(cinfo);
  if (sink->error_count > 0 && sink->library_exit) std::longjmp(*sink->library_exit, 1);
  if (completion_is_pointless(dobj)) cinfo->err->error_exit(cinfo);
  auto* watch = reinterpret_cast<scan_watch*>(dobj->progress);
  if (dobj->input_scan_number == watch->scan) return;
  watch->scan = dobj->input_scan_number;
  for (int i = 0; i < dobj->comps_in_scan && i < MAX_COMPS_IN_SCAN; ++i) {
    const jpeg_component_info* component = dobj->cur_comp_info[i];
    if (component)
      watch->visits += uint64_t{component->width_in_blocks} * component->height_in_blocks;
  }
  if (watch->visits > kScanWorkLimit) cinfo->err->error_exit(cinfo);
}

// Everything one decode owns besides what every load owns.
struct jpeg_load : driver_load {
  scan_watch progress;
  int orientation;        // from the EXIF segment: 1-8, or 0
  JOCTET* profile;        // the embedded ICC profile (the library's malloc'ed copy), or null
  unsigned profile_size;
  bool cmyk;              // CMYK or YCCK decoded to CMYK rows, turned into colour or grey here
  bool grey_output;       // the rows stored are grey levels
  int colour_output;      // the record holds colour, not grey levels or palette indices
};

// The EXIF orientation of the first APP1 segment that carries one, or 0.
int saved_orientation(j_decompress_ptr dobj) {
  for (jpeg_saved_marker_ptr marker = dobj->marker_list; marker; marker = marker->next) {
    if (marker->marker != JPEG_APP0 + 1) continue;
    const int orientation = exif_orientation(marker->data, marker->data_length);
    if (orientation) return orientation;
  }
  return 0;
}

// CMYK rows (inverted, as an Adobe marker says most such files store them) to red, green, blue, or
// to grey levels by the usual luminance weights.
void cmyk_to_rgb(const JSAMPLE* cmyk, JSAMPLE* out, JDIMENSION width, bool inverted, bool grey) {
  for (JDIMENSION x = 0; x < width; ++x, cmyk += 4) {
    const unsigned k = inverted ? cmyk[3] : 255u - cmyk[3];
    unsigned rgb[3];
    for (int c = 0; c < 3; ++c) {
      const unsigned ink = inverted ? cmyk[c] : 255u - cmyk[c];
      rgb[c] = (ink * k + 127) / 255;
    }
    if (grey) {
      *out++ = JSAMPLE((299 * rgb[0] + 587 * rgb[1] + 114 * rgb[2] + 500) / 1000);
    } else {
      for (int c = 0; c < 3; ++c) *out++ = JSAMPLE(rgb[c]);
    }
  }
}

// Opens the file and reads the header, keeping the EXIF orientation and, when the picture is to be
// converted to sRGB, the embedded profile. Returns 0 with the status set when the load ends here.
int read_header(jpeg_load* load) {
  j_decompress_ptr dobj = &load->dobj;
  const driver_request& request = load->request;
  if (!open_driver_file(load)) return 0;
  use_jpeg_file_source(dobj, load->file);
  set_source_key(dobj, request.key);
  // The orientation is reported whatever the flags; the profile is kept only to be applied.
  jpeg_save_markers(dobj, JPEG_APP0 + 1, 0xFFFF);
  if (request.flags & LOAD_TO_SRGB) jpeg_save_markers(dobj, JPEG_APP0 + 2, 0xFFFF);

  jpeg_read_header(dobj, TRUE);
  if (decode_failed(load->sink)) {
    load->status = load->sink.pub.msg_code;
    return 0;
  }
  ImageRecord& record = *request.record;
  record.is_encrypted = source_is_encrypted(dobj);
  load->orientation = saved_orientation(dobj);
  record.orientation = load->orientation;
  if (request.flags & LOAD_TO_SRGB) {
    JOCTET* profile = nullptr;
    unsigned size = 0;
    if (jpeg_read_icc_profile(dobj, &profile, &size)) {
      load->profile = profile;
      load->profile_size = size;
    }
  }
  return 1;
}

// Chooses the rows the library delivers (colour, grey levels or palette indices as the flags ask)
// and the reduction. Returns 0 with the status set for a picture that has no stored form or whose
// buffers no machine holds.
int choose_output(jpeg_load* load) {
  j_decompress_ptr dobj = &load->dobj;
  error_sink* sink = &load->sink;
  ImageRecord& record = *load->request.record;
  choose_quantize(dobj, load->request.flags);
  // CMYK and YCCK pictures are decoded to CMYK and turned into colour or grey rows here; the library
  // cannot reduce them to a palette, so a quantized load still refuses them.
  load->cmyk = (dobj->jpeg_color_space == JCS_CMYK || dobj->jpeg_color_space == JCS_YCCK) &&
               !dobj->quantize_colors;
  load->grey_output = dobj->out_color_space == JCS_GRAYSCALE;
  if (load->cmyk) dobj->out_color_space = JCS_CMYK;
  dobj->scale_num = 1;
  dobj->scale_denom = 1;
  jpeg_calc_output_dimensions(dobj);
  if (dobj->out_color_components > 3 && !load->cmyk) {
    // CMYK and YCCK pictures have no stored form here.
    sink->pub.num_warnings += 1;
    sink->error_count += 1;
    load->status = sink->pub.msg_code;
    return 0;
  }
  record.source_width = int32_t(dobj->output_width);
  record.source_height = int32_t(dobj->output_height);
  choose_load_scale(load, jpeg_calc_output_dimensions);
  // A header may claim a picture whose coefficient or quantizer buffers no machine holds: refused
  // before the library asks for them.
  if (!jpeg_memory_fits(dobj)) {
    load->status = sink->pub.msg_code;
    return 0;
  }
  return 1;
}

// The library cannot map onto an empty map: without an installed host palette the fixed palette is
// the 3-3-2 one.
void install_fixed_palette(j_decompress_ptr dobj, uint32_t flags) {
  dobj->colormap =
      dobj->mem->alloc_sarray(reinterpret_cast<j_common_ptr>(dobj), JPOOL_IMAGE, 256, 3);
  if ((flags & LOAD_HOST_PALETTE) && host_palette.count == 0) flags &= ~uint32_t(LOAD_HOST_PALETTE);
  set_fixed_palette(dobj, flags);
}

// Sets up the row output for the rows it will be given, which holds the picture from here on.
// Returns null with the status set when the picture cannot be held.
row_output* begin_output(jpeg_load* load) {
  j_decompress_ptr dobj = &load->dobj;
  const uint32_t flags = load->request.flags;
  int errors_before = load->sink.error_count;
  // The output stage is set up for the rows it will be given: colour or grey levels.
  if (load->cmyk) dobj->out_color_space = load->grey_output ? JCS_GRAYSCALE : JCS_RGB;
  row_output* out = begin_row_output(dobj, load->request.record);
  if (load->cmyk) dobj->out_color_space = JCS_CMYK;
  load->colour_output = !dobj->quantize_colors && !load->grey_output;
  if (!out) {
    refuse_picture(load, errors_before);
    return nullptr;
  }
  load->rows_begun = 1;
  load->status = LOAD_STATUS_OK;
  if (dobj->quantize_colors && (flags & LOAD_FIXED_PALETTE) &&
      dobj->out_color_space != JCS_GRAYSCALE)
    install_fixed_palette(dobj, flags);
  return out;
}

// Runs the library over the scans and stores its rows: straight into pixel memory where it can,
// otherwise through the output's buffer (CMYK rows turned into colour or grey on the way).
void decode_rows(jpeg_load* load, row_output* out) {
  j_decompress_ptr dobj = &load->dobj;
  const error_sink& sink = load->sink;
  const bool cmyk = load->cmyk;
  const bool in_place = decode_in_place(dobj);
  if (in_place) {
#ifdef JCS_EXTENSIONS
    dobj->out_color_space = JCS_EXT_BGR;
#endif
    out->put_pixel_rows = put_row_in_place;
  }
  load->progress.pub.progress_monitor = watch_decode;
  dobj->progress = &load->progress.pub;
  JSAMPROW cmyk_row = nullptr;
  if (cmyk)
    cmyk_row = dobj->mem->alloc_sarray(reinterpret_cast<j_common_ptr>(dobj), JPOOL_IMAGE,
                                       dobj->output_width * 4, 1)[0];
  jpeg_start_decompress(dobj);
  out->start_output(dobj, out);
  while (dobj->output_scanline < dobj->output_height && !decode_failed(sink)) {
    JSAMPROW row = in_place ? next_row_in_place(out) : cmyk ? cmyk_row : out->buffer[0];
    if (!row) break;
    JDIMENSION rows = jpeg_read_scanlines(dobj, &row, 1);
    if (rows == 0) break;
    if (cmyk)
      cmyk_to_rgb(cmyk_row, out->buffer[0], dobj->output_width, dobj->saw_Adobe_marker,
                  load->grey_output);
    out->put_pixel_rows(dobj, out, rows);
  }
  if (!decode_failed(sink)) out->finish_output(dobj, out);
  if (!decode_failed(sink)) jpeg_finish_decompress(dobj);
}

// The library steps under one exit point. Sets load->status on every way out; an error raised inside
// the library jumps back here and the status is then decided by how far the decode had come.
void run_decode(jpeg_load* load) {
  load->sink.library_exit = &load->exit_point;
  if (setjmp(load->exit_point)) {
    load->status = load->rows_begun ? LOAD_STATUS_OK : load->sink.pub.msg_code;
    return;
  }
  if (!read_header(load) || !choose_output(load)) return;
  row_output* out = begin_output(load);
  if (out) decode_rows(load, out);
}

}  // namespace

void use_jpeg_file_source(j_decompress_ptr dobj, FILE* file) {
  if (!dobj->src) {
    j_common_ptr common = reinterpret_cast<j_common_ptr>(dobj);
    auto* source = static_cast<jpeg_file_source*>(
        dobj->mem->alloc_small(common, JPOOL_PERMANENT, sizeof(jpeg_file_source)));
    std::memset(source, 0, sizeof *source);
    source->buffer = static_cast<JOCTET*>(
        dobj->mem->alloc_small(common, JPOOL_PERMANENT, JPEG_SOURCE_BLOCK_SIZE));
    dobj->src = &source->pub;
  }
  jpeg_file_source* source = file_source_of(dobj);
  source->pub.init_source = init_source;
  source->pub.fill_input_buffer = fill_input_buffer;
  source->pub.skip_input_data = skip_input_data;
  source->pub.resync_to_restart = jpeg_resync_to_restart;
  source->pub.term_source = term_source;
  std::memset(&source->crypt, 0, sizeof source->crypt);
  source->input_file = file;
  source->is_encrypted = 0;
  source->key = nullptr;
  source->start_of_file = 1;
  source->bytes_read = 0;
  source->ended = 0;
  source->pub.bytes_in_buffer = 0;
  source->pub.next_input_byte = nullptr;
}

void set_source_key(j_decompress_ptr dobj, const char* key) { file_source_of(dobj)->key = key; }

int source_is_encrypted(j_decompress_ptr dobj) { return file_source_of(dobj)->is_encrypted; }

int32_t read_jpeg_file(const char* path, uint32_t max_width, uint32_t max_height,
                       ImageRecord& record, uint32_t flags, const char* key) {
  jpeg_load load{};
  if (!begin_driver_load(&load, {path, max_width, max_height, flags, key, &record}))
    return LOAD_STATUS_CANNOT_OPEN;
  run_decode(&load);
  load.sink.library_exit = nullptr;
  // A picture that loaded is converted to sRGB and turned before it is handed over. A turn that
  // finds no memory leaves the picture as stored.
  if (load.status == LOAD_STATUS_OK && record.pixels) {
    if (load.profile && load.colour_output)
      convert_rows_to_srgb(load.profile, load.profile_size, PIXELS_BGR, record.pixels,
                           uint32_t(record.width), uint32_t(record.height), size_t(record.stride));
    if ((flags & LOAD_ORIENT) && apply_orientation(record, load.orientation) && load.orientation >= 5)
      std::swap(record.source_width, record.source_height);
  }
  std::free(load.profile);
  return end_driver_load(&load);
}
