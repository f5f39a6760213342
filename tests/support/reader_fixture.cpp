/*
 * Sets up the decompression object, the context that shares its error and memory managers, and
 * temporary input files, and tears them all down.
 */
#include "tests/support/reader_fixture.h"

ReaderFixture::ReaderFixture() {
  // The error manager has to be in place before the object is created, and mem exists only after
  // creation.
  dobj.err = std_error_sink(&sink);
  jpeg_create_decompress(&dobj);
  ctx.err = dobj.err;
  ctx.mem = dobj.mem;
}

ReaderFixture::~ReaderFixture() {
  for (FILE* file : files_) std::fclose(file);
  jpeg_destroy_decompress(&dobj);
}

FILE* ReaderFixture::OpenBytes(const std::vector<unsigned char>& bytes) {
  FILE* file = std::tmpfile();
  if (!file) return nullptr;
  files_.push_back(file);
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::rewind(file);
  return file;
}
