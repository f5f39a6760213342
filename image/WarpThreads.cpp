#include "image/WarpThreads.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "image/Warp.h"

namespace warp {

namespace {

// Below this much work (destination pixels times source taps) sharing rows costs more than it saves.
constexpr int64_t kParallelWork = int64_t{1} << 18;

std::atomic<int> thread_setting{0};
thread_local int thread_limit = 0;

// One warp's rows as the pool hands them out.
struct Task {
  int rows;
  int chunk;
  std::atomic<int> next{0};
  void (*fill)(void*, int, int, int);
  void* context;

  void Work(int worker) {
    for (int first = next.fetch_add(chunk, std::memory_order_relaxed); first < rows;
         first = next.fetch_add(chunk, std::memory_order_relaxed))
      fill(context, first, std::min(rows, first + chunk), worker);
  }
};

// Helper threads, started as warps ask for them and kept until the program ends. One task at a time;
// helpers with an index above the task's wish sit it out.
class Pool {
 public:
  static Pool& Instance() {
    // Never destroyed: helpers may still wait on it while the program exits.
    static Pool* pool = new Pool;
    return *pool;
  }

  void Run(Task& task, int threads) {
    std::unique_lock<std::mutex> running(running_, std::try_to_lock);
    int helpers = running.owns_lock() ? Start(threads - 1) : 0;
    if (helpers > 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      task_ = &task;
      wanted_ = helpers;
      ++generation_;
    }
    if (helpers > 0) wake_.notify_all();
    task.Work(0);
    if (helpers == 0) return;
    std::unique_lock<std::mutex> lock(mutex_);
    task_ = nullptr;  // helpers that wake from now on find nothing to do
    done_.wait(lock, [this] { return active_ == 0; });
  }

 private:
  // Makes sure `count` helpers exist; returns how many do (fewer when threads cannot be started).
  int Start(int count) {
    count = std::min(count, kMostThreads - 1);
    while (static_cast<int>(helpers_.size()) < count) {
      int index = static_cast<int>(helpers_.size()) + 1;
      try {
        helpers_.emplace_back([this, index] { Serve(index); });
      } catch (...) {
        break;
      }
      helpers_.back().detach();
    }
    return std::min(count, static_cast<int>(helpers_.size()));
  }

  void Serve(int index) {
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return generation_ != seen; });
      seen = generation_;
      if (!task_ || index > wanted_) continue;
      Task* task = task_;
      ++active_;
      lock.unlock();
      task->Work(index);
      lock.lock();
      if (--active_ == 0) done_.notify_all();
    }
  }

  std::mutex running_;  // held by the caller whose task the pool serves
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::vector<std::thread> helpers_;
  Task* task_ = nullptr;
  int wanted_ = 0;
  int active_ = 0;
  uint64_t generation_ = 0;
};

}  // namespace

int ThreadsFor(int rows, int64_t work_per_row) {
  int threads = thread_limit > 0 ? thread_limit : thread_setting.load(std::memory_order_relaxed);
  if (threads <= 0) {
    if (rows * work_per_row < kParallelWork) return 1;
    threads = static_cast<int>(std::thread::hardware_concurrency());
  }
  threads = std::min({threads, kMostThreads, rows});
  return std::max(threads, 1);
}

void RunRowChunks(int rows, int threads, void (*fill)(void*, int, int, int), void* context) {
  if (rows <= 0) return;
  if (threads <= 1) {
    fill(context, 0, rows, 0);
    return;
  }
  // A few dozen rows per chunk: enough chunks that a thread slowed by a busy core takes fewer, few
  // enough that each starts with the rows it needs already at hand.
  int chunk = std::clamp(rows / (threads * 8), 8, 48);
  Task task{rows, chunk, {}, fill, context};
  Pool::Instance().Run(task, threads);
}

}  // namespace warp

int SetWarpThreadCount(int threads) {
  return warp::thread_setting.exchange(threads < 0 ? 0 : threads, std::memory_order_relaxed);
}

int SetWarpThreadLimitForThisThread(int threads) {
  int previous = warp::thread_limit;
  warp::thread_limit = threads < 0 ? 0 : threads;
  return previous;
}
