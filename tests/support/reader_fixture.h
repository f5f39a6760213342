// Test helper: what a reader module, the byte source or the row output needs around it without the
// loader. It holds a library decompression object whose error manager is a counting error_sink, and
// a reader_context that shares that object's memory manager and sink, as the module driver sets
// them up. Everything allocated from `ctx.mem` or `dobj.mem` is released when the helper goes.
//
//   ReaderFixture reader;
//   byte_source* src = ...alloc_small(reader.common(), JPOOL_IMAGE, ...);
//   src_init(src, &reader.ctx);
//   src->input_file = reader.OpenBytes(bytes);
//
// It must stay where it was made (the library object points at the sink): not copied, not moved.
#pragma once
#include <cstdio>
#include <vector>

#include "readers/reader.h"

class ReaderFixture {
 public:
  ReaderFixture();
  ~ReaderFixture();
  ReaderFixture(const ReaderFixture&) = delete;
  ReaderFixture& operator=(const ReaderFixture&) = delete;

  // The reader context as the library's common record, for alloc_small and the reporting calls.
  j_common_ptr common() { return common_of(&ctx); }
  // A file open for reading ("rb") that holds `bytes`, positioned at its start; the helper closes it.
  FILE* OpenBytes(const std::vector<unsigned char>& bytes);

  error_sink sink{};
  jpeg_decompress_struct dobj{};
  reader_context ctx{};

 private:
  std::vector<FILE*> files_;
};
