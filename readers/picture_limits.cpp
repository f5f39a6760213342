#include "readers/picture_limits.h"

#include "readers/reader.h"

int picture_memory_fits(j_common_ptr cinfo, uint64_t row_bytes, uint64_t rows) {
  if (rows == 0 || row_bytes <= PICTURE_MEMORY_LIMIT / rows) return 1;
  reader_error(cinfo, LOAD_STATUS_TOO_LARGE);
  return 0;
}

int virtual_array_fits(j_common_ptr cinfo, uint64_t row_bytes, uint64_t rows) {
  return picture_memory_fits(cinfo, row_bytes + sizeof(JSAMPROW), rows);
}

int jpeg_memory_fits(j_decompress_ptr dobj) {
  // A file whose first scan leaves components out (or that is progressive) comes in several scans:
  // the library then keeps every coefficient block, 128 bytes per 8 x 8 block of each component.
  uint64_t coefficient_bytes = 0;
  if (dobj->progressive_mode || dobj->buffered_image || dobj->comps_in_scan < dobj->num_components)
    for (int i = 0; i < dobj->num_components; ++i) {
      const jpeg_component_info& component = dobj->comp_info[i];
      coefficient_bytes += uint64_t{component.width_in_blocks} * component.height_in_blocks *
                           DCTSIZE2 * sizeof(JCOEF);
    }
  // The two-pass quantizer holds the whole colour output before it maps it to the palette (measured
  // even when a fixed palette will spare it: the map is installed later).
  uint64_t quantizer_bytes = 0;
  if (dobj->quantize_colors && dobj->two_pass_quantize && dobj->out_color_components == 3)
    quantizer_bytes = (uint64_t{dobj->output_width} * 3 + sizeof(JSAMPROW)) * dobj->output_height;
  return picture_memory_fits(reinterpret_cast<j_common_ptr>(dobj),
                             coefficient_bytes + quantizer_bytes, 1);
}
