// Warp kernels against a plain copy of the bytes they produce. Each kernel writes into a block made
// beforehand, as the copy does, so the ratio shows the resampling work alone; WarpImage adds a new
// block per call unless the destination holds one of the target's size.
//   build/bin/flexscale_bench --benchmark_filter=Warp
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "image/PixelMemory.h"
#include "image/Warp.h"
#include "tests/support/pictures.h"

namespace {

struct Scene {
  int source_width, source_height, target_width, target_height;
  double factor;
};

// Shrinking a camera picture for the preview, enlarging to a large screen, and a same-size bend.
constexpr Scene kScenes[] = {
    {6000, 4000, 1024, 768, 1.0}, {1920, 1080, 3840, 2160, 1.0}, {4000, 3000, 4000, 3000, 1.5}};

const ImageRecord& SourceFor(const Scene& scene) {
  static ImageRecord sources[std::size(kScenes)] = {};
  size_t index = static_cast<size_t>(&scene - kScenes);
  if (!sources[index].pixels) sources[index] = MakeGradient(scene.source_width, scene.source_height);
  return sources[index];
}

int64_t TargetBytes(const Scene& scene) {
  return StrideFor(scene.target_width, 24) * scene.target_height;
}

using Kernel = int (*)(const uint8_t*, int, int, int, uint8_t*, int, int, int, double, double);

// range(0): scene, range(1): threads.
template <Kernel kernel>
void BM_Warp(benchmark::State& state) {
  const Scene& scene = kScenes[state.range(0)];
  const ImageRecord& src = SourceFor(scene);
  std::vector<uint8_t> dst(static_cast<size_t>(TargetBytes(scene)), 1);
  int previous = SetWarpThreadCount(static_cast<int>(state.range(1)));
  for (auto _ : state) {
    int done = kernel(src.pixels, src.width, src.height, src.stride, dst.data(), scene.target_width,
                      scene.target_height, static_cast<int>(StrideFor(scene.target_width, 24)), scene.factor,
                      scene.factor);
    benchmark::DoNotOptimize(done);
    benchmark::ClobberMemory();
  }
  SetWarpThreadCount(previous);
  state.SetBytesProcessed(state.iterations() * TargetBytes(scene));
}

void BM_CopyTargetBytes(benchmark::State& state) {
  const Scene& scene = kScenes[state.range(0)];
  std::vector<uint8_t> from(static_cast<size_t>(TargetBytes(scene)), 7), to(from.size(), 1);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * TargetBytes(scene));
}

// A thread that keeps one core busy while it lives, as another program would.
class BusyCore {
 public:
  BusyCore() : spinner_([this] {
    while (!stop_.load(std::memory_order_relaxed)) benchmark::DoNotOptimize(spins_++);
  }) {}
  ~BusyCore() {
    stop_ = true;
    spinner_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  uint64_t spins_ = 0;
  std::thread spinner_;
};

// range(0): scene, range(1): threads, with another thread holding one core.
template <Kernel kernel>
void BM_WarpBesideBusyCore(benchmark::State& state) {
  BusyCore busy;
  BM_Warp<kernel>(state);
}

// The least any area filter must do: read every source byte once.
void BM_CopySourceBytes(benchmark::State& state) {
  const Scene& scene = kScenes[state.range(0)];
  const ImageRecord& src = SourceFor(scene);
  std::vector<uint8_t> to(static_cast<size_t>(src.stride) * src.height, 1);
  for (auto _ : state) {
    std::memcpy(to.data(), src.pixels, to.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(to.size()));
}

// The preview path with a new block per call.
void BM_WarpImageNearest(benchmark::State& state) {
  const Scene& scene = kScenes[state.range(0)];
  ImageRecord src = SourceFor(scene);
  for (auto _ : state) {
    ImageRecord dst{};
    benchmark::DoNotOptimize(WarpImage(src, dst, scene.target_width, scene.target_height, scene.factor,
                                       scene.factor, WARP_NEAREST));
    FreePixels(dst);
  }
  state.SetBytesProcessed(state.iterations() * TargetBytes(scene));
}

// The preview path as the window runs it: the result of the last call is written over.
void BM_WarpImageNearestInPlace(benchmark::State& state) {
  const Scene& scene = kScenes[state.range(0)];
  ImageRecord src = SourceFor(scene);
  ImageRecord dst{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(WarpImage(src, dst, scene.target_width, scene.target_height, scene.factor,
                                       scene.factor, WARP_NEAREST));
  }
  FreePixels(dst);
  state.SetBytesProcessed(state.iterations() * TargetBytes(scene));
}

void SceneArguments(benchmark::internal::Benchmark* bench) {
  bench->ArgNames({"scene", "threads"});
  for (int scene = 0; scene < static_cast<int>(std::size(kScenes)); ++scene)
    for (int threads : {1, 2}) bench->Args({scene, threads});
  bench->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.3);
}

}  // namespace

BENCHMARK(BM_CopyTargetBytes)
    ->ArgName("scene")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.3);
BENCHMARK_TEMPLATE(BM_Warp, WarpNearest)->Apply(SceneArguments);
BENCHMARK_TEMPLATE(BM_Warp, WarpBilinear)->Apply(SceneArguments);
BENCHMARK_TEMPLATE(BM_Warp, WarpBSpline)->Apply(SceneArguments);
BENCHMARK(BM_CopySourceBytes)->ArgName("scene")->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(0.3);
BENCHMARK_TEMPLATE(BM_Warp, WarpArea)
    ->ArgNames({"scene", "threads"})
    ->Args({0, 1})
    ->Args({0, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.3);
BENCHMARK_TEMPLATE(BM_WarpBesideBusyCore, WarpNearest)->Apply(SceneArguments);
BENCHMARK_TEMPLATE(BM_WarpBesideBusyCore, WarpBilinear)->Apply(SceneArguments);
BENCHMARK(BM_WarpImageNearest)
    ->ArgName("scene")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.3);
BENCHMARK(BM_WarpImageNearestInPlace)
    ->ArgName("scene")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.3);
