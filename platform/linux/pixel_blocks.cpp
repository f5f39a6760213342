#include "platform/pixel_blocks.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>

namespace {
std::atomic<uint64_t> block_size_limit{0};

// Blocks this large are mapped from the system on their own, in whole 2 MB pages that the system is
// asked to back with large pages: storing a 24-megapixel picture then takes a few dozen page faults
// instead of eighteen thousand. Mapped memory comes zero-filled.
constexpr uint64_t kMappedBytes = uint64_t{8} << 20;
constexpr size_t kLargePage = size_t{2} << 20;

// The owner token: the block's address and, for a mapped block, the mapping.
struct Block {
  uint8_t* address;
  size_t mapped_length;  // 0: the address came from malloc
};

bool Refused(uint64_t bytes) {
  uint64_t limit = block_size_limit.load(std::memory_order_relaxed);
  return (limit != 0 && bytes > limit) || bytes > std::numeric_limits<size_t>::max() / 2;
}

// A mapping of `bytes` rounded up to whole large pages, starting on a large-page boundary, or null.
uint8_t* MapLargePages(size_t length) {
  void* start = mmap(nullptr, length + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                     -1, 0);
  if (start == MAP_FAILED) return nullptr;
  const uintptr_t first = reinterpret_cast<uintptr_t>(start);
  const uintptr_t aligned = (first + kLargePage - 1) & ~uintptr_t{kLargePage - 1};
  if (aligned > first) munmap(start, aligned - first);
  if (aligned + length < first + length + kLargePage)
    munmap(reinterpret_cast<void*>(aligned + length), first + kLargePage - aligned);
  madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);  // a hint: failure is harmless
  return reinterpret_cast<uint8_t*>(aligned);
}

void* NewBlock(uint64_t bytes, bool zeroed) {
  if (Refused(bytes)) return nullptr;
  Block* block = new (std::nothrow) Block{};
  if (!block) return nullptr;
  if (bytes >= kMappedBytes) {
    const size_t length = (static_cast<size_t>(bytes) + kLargePage - 1) & ~(kLargePage - 1);
    block->address = MapLargePages(length);
    block->mapped_length = block->address ? length : 0;
  } else {
    const size_t size = bytes ? static_cast<size_t>(bytes) : 1;
    block->address = static_cast<uint8_t*>(zeroed ? std::calloc(size, 1) : std::malloc(size));
  }
  if (!block->address) {
    delete block;
    return nullptr;
  }
  return block;
}
}  // namespace

void* AllocateZeroedBlock(uint64_t bytes) { return NewBlock(bytes, true); }

void* AllocateBlock(uint64_t bytes) { return NewBlock(bytes, false); }

uint8_t* BlockAddress(void* handle) { return static_cast<Block*>(handle)->address; }

void ReleaseBlock(void* handle) {
  Block* block = static_cast<Block*>(handle);
  if (!block) return;
  if (block->mapped_length)
    munmap(block->address, block->mapped_length);
  else
    std::free(block->address);
  delete block;
}

uint64_t SetBlockSizeLimitForTesting(uint64_t bytes) {
  return block_size_limit.exchange(bytes, std::memory_order_relaxed);
}
