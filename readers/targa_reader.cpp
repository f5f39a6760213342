// Placeholder until the targa reader module lands: refuses every file.
#include "readers/reader.h"

namespace {
void refuse(reader_context* ctx, byte_source*) { reader_error(common_of(ctx), 1); }
unsigned no_rows(reader_context*, byte_source*) { return 0; }
void nothing(reader_context*, byte_source*) {}
}  // namespace

reader_source* targa_init(reader_context* ctx) {
  auto* source = static_cast<reader_source*>(
      ctx->mem->alloc_small(common_of(ctx), JPOOL_IMAGE, sizeof(reader_source)));
  src_init(&source->src, ctx);
  source->src.start_input = refuse;
  source->src.get_pixel_rows = no_rows;
  source->src.finish_input = nothing;
  return source;
}
