// Pixel memory of an ImageRecord: one zero-filled block with an owner token.
#pragma once
#include <cstdint>
#include "image/ImageRecord.h"

// Obtains a zero-filled block of `bytes` bytes into record.pixel_handle and record.pixels. Does not
// release a block the record already holds and touches no other field. On failure (including a size
// that cannot be represented) both stay null: a caller that finds `pixels` null holds no picture.
void AllocPixels(ImageRecord& record, uint64_t bytes);

// The same without the zero fill, for a caller that writes every byte of the block itself.
void AllocUnfilledPixels(ImageRecord& record, uint64_t bytes);

// Releases the record's block when it has one; then, in every case, sets pixel_handle, pixels and
// row_cursor to null. Dimensions, header and palette are left as they were.
void FreePixels(ImageRecord& record);
