#include "image/PixelMemory.h"

#include "platform/pixel_blocks.h"

void AllocPixels(ImageRecord& record, uint64_t bytes) {
  PixelHandle handle = AllocateZeroedBlock(bytes);
  record.pixel_handle = handle;
  record.pixels = handle ? BlockAddress(handle) : nullptr;
}

void FreePixels(ImageRecord& record) {
  if (record.pixel_handle) ReleaseBlock(record.pixel_handle);
  record.pixel_handle = nullptr;
  record.pixels = nullptr;
  record.row_cursor = nullptr;
}
