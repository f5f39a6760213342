// Zero-filled memory blocks with an owner token, the store behind every picture's pixels.
#pragma once
#include <cstdint>

// Returns the owner token of a new zero-filled block of `bytes` bytes (at least one byte is always
// reserved, so a 0-byte request still yields a valid block), or null when the block cannot be had.
void* AllocateZeroedBlock(uint64_t bytes);
// The same without the zero fill, for a caller that writes every byte: a block of `bytes` bytes whose
// contents are undefined, or null.
void* AllocateBlock(uint64_t bytes);
// The address of a block's first byte.
uint8_t* BlockAddress(void* handle);
// Releases a block obtained from AllocateZeroedBlock or AllocateBlock; null is ignored.
void ReleaseBlock(void* handle);

// Tests and robustness checks: refuse every block larger than `bytes` (0 lifts the limit), as if the
// system had run out of memory. Returns the previous limit.
uint64_t SetBlockSizeLimitForTesting(uint64_t bytes);
