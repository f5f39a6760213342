#include "platform/pixel_blocks.h"

#include <atomic>
#include <cstdlib>
#include <limits>

namespace {
std::atomic<uint64_t> block_size_limit{0};

bool Refused(uint64_t bytes) {
  uint64_t limit = block_size_limit.load(std::memory_order_relaxed);
  return (limit != 0 && bytes > limit) || bytes > std::numeric_limits<size_t>::max() / 2;
}
}  // namespace

void* AllocateZeroedBlock(uint64_t bytes) {
  return Refused(bytes) ? nullptr : std::calloc(bytes ? static_cast<size_t>(bytes) : 1, 1);
}

void* AllocateBlock(uint64_t bytes) {
  return Refused(bytes) ? nullptr : std::malloc(bytes ? static_cast<size_t>(bytes) : 1);
}

uint8_t* BlockAddress(void* handle) { return static_cast<uint8_t*>(handle); }

void ReleaseBlock(void* handle) { std::free(handle); }

uint64_t SetBlockSizeLimitForTesting(uint64_t bytes) {
  return block_size_limit.exchange(bytes, std::memory_order_relaxed);
}
