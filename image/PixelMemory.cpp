/*
 * Gives an ImageRecord pixel memory through the platform's block calls and takes it back; every
 * allocation goes through Attach, so the handle and the address are always set together and both
 * are null on failure.
 */
#include "image/PixelMemory.h"

#include "platform/pixel_blocks.h"

namespace {
void Attach(ImageRecord& record, PixelHandle handle) {
  record.pixel_handle = handle;
  record.pixels = handle ? BlockAddress(handle) : nullptr;
}
}  // namespace

void AllocPixels(ImageRecord& record, uint64_t bytes) { Attach(record, AllocateZeroedBlock(bytes)); }

void AllocUnfilledPixels(ImageRecord& record, uint64_t bytes) { Attach(record, AllocateBlock(bytes)); }

void FreePixels(ImageRecord& record) {
  if (record.pixel_handle) ReleaseBlock(record.pixel_handle);
  record.pixel_handle = nullptr;
  record.pixels = nullptr;
  record.row_cursor = nullptr;
}
