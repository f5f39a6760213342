// Video: 200 raw frames of 1440x1080 warped to 1920x1080 (bilinear, the keep-centre factors
// 133.33,100) by `flexscale-cli stream` from a file to /dev/null, beside the same frames warped in
// this process with a ready plan, and a copy of one result frame's bytes as the yardstick.
//   build/bin/flexscale_bench --benchmark_filter=Stream
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "image/PixelMemory.h"
#include "image/Warp.h"
#include "image/WarpPlan.h"
#include "tests/support/pictures.h"

extern char** environ;

namespace {

constexpr int kInWidth = 1440, kInHeight = 1080, kOutWidth = 1920, kOutHeight = 1080, kFrames = 200;
constexpr double kFactorX = 4.0 / 3.0, kFactorY = 1.0;
constexpr size_t kInFrameBytes = size_t{kInWidth} * kInHeight * 3;
constexpr size_t kOutFrameBytes = size_t{kOutWidth} * kOutHeight * 3;

// The file of raw frames (rows top first, no padding), made on first use and removed at exit, and
// its bytes mapped into memory.
class FrameFile {
 public:
  static FrameFile& Get() {
    static FrameFile file;
    return file;
  }
  const std::string& path() const { return path_; }
  const uint8_t* frame(int index) const { return bytes_ ? bytes_ + kInFrameBytes * size_t(index) : nullptr; }

 private:
  FrameFile() {
    path_ = (std::filesystem::temp_directory_path() / ("flexscale-stream-" + std::to_string(getpid()) + ".raw"))
                .string();
    ImageRecord picture = MakeGradient(kInWidth, kInHeight);
    std::vector<uint8_t> frame(kInFrameBytes);
    for (int row = 0; row < kInHeight; ++row)
      std::memcpy(&frame[size_t(row) * kInWidth * 3], RowPixel(picture, kInHeight - 1 - row, 0), kInWidth * 3);
    FreePixels(picture);
    FILE* out = std::fopen(path_.c_str(), "wb");
    bool written = out != nullptr;
    for (int i = 0; written && i < kFrames; ++i) {
      frame[0] = uint8_t(i);  // no two frames alike
      written = std::fwrite(frame.data(), 1, frame.size(), out) == frame.size();
    }
    if (out && std::fclose(out) != 0) written = false;
    const int fd = written ? open(path_.c_str(), O_RDONLY) : -1;
    if (fd >= 0) {
      void* mapped = mmap(nullptr, kInFrameBytes * kFrames, PROT_READ, MAP_SHARED, fd, 0);
      if (mapped != MAP_FAILED) bytes_ = static_cast<const uint8_t*>(mapped);
      close(fd);
    }
  }
  ~FrameFile() {
    if (bytes_) munmap(const_cast<uint8_t*>(bytes_), kInFrameBytes * kFrames);
    std::filesystem::remove(path_);
  }
  std::string path_;
  const uint8_t* bytes_ = nullptr;
};

// Frames per second, counted over every iteration.
void CountFrames(benchmark::State& state, int64_t frames_per_iteration) {
  state.counters["frames_per_second"] =
      benchmark::Counter(double(state.iterations() * frames_per_iteration), benchmark::Counter::kIsRate);
}

// range(0): threads. Every frame of the file in turn through one plan, as the stream applies it.
void BM_StreamFramesInProcess(benchmark::State& state) {
  const FrameFile& file = FrameFile::Get();
  if (!file.frame(0)) return state.SkipWithError("cannot make the frame file");
  const int previous = SetWarpThreadCount(static_cast<int>(state.range(0)));
  WarpPlan* plan = CreateWarpPlan(kInWidth, kInHeight, kOutWidth, kOutHeight, kFactorX, kFactorY, WARP_BILINEAR);
  std::vector<uint8_t> out(kOutFrameBytes);
  int index = 0;
  for (auto _ : state) {
    const uint8_t* bottom_row = file.frame(index) + kInFrameBytes - kInWidth * 3;
    benchmark::DoNotOptimize(ApplyWarpPlan(plan, bottom_row, -kInWidth * 3, out.data() + kOutFrameBytes - kOutWidth * 3,
                                           -kOutWidth * 3));
    benchmark::ClobberMemory();
    index = (index + 1) % kFrames;
  }
  DestroyWarpPlan(plan);
  SetWarpThreadCount(previous);
  CountFrames(state, 1);
}

void BM_StreamCopyFrameOutputBytes(benchmark::State& state) {
  std::vector<uint8_t> from(kOutFrameBytes, 7), to(kOutFrameBytes, 1);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::ClobberMemory();
  }
  CountFrames(state, 1);
}

#ifdef FLEXSCALE_CLI_PATH
// One iteration is the whole run of `flexscale-cli stream` over the file, to /dev/null.
void BM_StreamThroughTheTool(benchmark::State& state) {
  const FrameFile& file = FrameFile::Get();
  if (!file.frame(0)) return state.SkipWithError("cannot make the frame file");
  std::vector<std::string> words = {FLEXSCALE_CLI_PATH, "stream", "--in", "1440x1080", "--size", "1920x1080",
                                    "--keep-centre", "--mode", "bilinear"};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  double child_seconds = 0;  // processor time of the tool, all its threads
  for (auto _ : state) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, file.path().c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int status = -1;
    rusage usage{};
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) wait4(pid, &status, 0, &usage);
    child_seconds += usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                     (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    posix_spawn_file_actions_destroy(&actions);
    if (status != 0) return state.SkipWithError("flexscale-cli stream failed");
  }
  CountFrames(state, kFrames);
  state.counters["cpu_ms_per_frame"] = 1000 * child_seconds / double(state.iterations() * kFrames);
}
BENCHMARK(BM_StreamThroughTheTool)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
#endif

}  // namespace

// Processor time counts every thread of the process, as the tool's does.
BENCHMARK(BM_StreamFramesInProcess)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_StreamCopyFrameOutputBytes)->Unit(benchmark::kMillisecond)->UseRealTime();
