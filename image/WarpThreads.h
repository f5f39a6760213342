// The warp's rows shared between threads: a pool started once and kept, whose threads take chunks of
// a few dozen rows from a shared counter, so a thread on a busy core simply takes fewer. Every row is
// made by the same code whatever the split, so results do not depend on the thread count. The warp
// uses it, and so does the readers' colour conversion of a whole picture; the settings are in Warp.h.
#pragma once
#include <cstdint>

namespace warp {

// Threads that may work on one warp at the most (the caller included); worker indices run below it.
constexpr int kMostThreads = 16;

// How many threads would share `rows` rows costing `work_per_row` each (at least 1).
int ThreadsFor(int rows, int64_t work_per_row);

// Runs fill(context, first, end, worker) over [0, rows) in chunks on up to `threads` threads, the
// caller among them (worker 0), and returns when every row is made. Worker indices are below
// `threads` and no two threads share one at a time. When the pool is busy with another warp or its
// threads cannot be started, the caller makes the rows alone.
void RunRowChunks(int rows, int threads, void (*fill)(void* context, int first, int end, int worker),
                  void* context);

template <typename Fill>
void RunRowChunks(int rows, int threads, const Fill& fill) {
  RunRowChunks(
      rows, threads,
      [](void* context, int first, int end, int worker) {
        (*static_cast<const Fill*>(context))(first, end, worker);
      },
      const_cast<Fill*>(&fill));
}

}  // namespace warp
