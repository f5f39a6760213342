// Warp kernels against a plain copy of the bytes they produce. Each kernel writes into a block made
// beforehand, as the copy does, so the ratio shows the resampling work alone; WarpImage adds a new
// block per call unless the destination holds one of the target's size.
//   build/bin/flexscale_bench --benchmark_filter=Warp
// When the build finds a general remapping library (Debian's libopencv-imgproc-dev, optional, for
// this benchmark only), BM_RemapLibrary runs its kernels on the same scenes for comparison:
//   build/bin/flexscale_bench --benchmark_filter='Warp<|RemapLibrary'
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "image/PixelMemory.h"
#include "image/Warp.h"
#include "tests/support/pictures.h"

#ifdef FLEXSCALE_BENCH_WITH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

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

#ifdef FLEXSCALE_BENCH_WITH_OPENCV
// A general remapping library's kernels on maps built from the same warp positions: result column i
// samples the source at source_width x WarpPosition(i / target_width, k), and likewise for rows.
// range(0): scene, range(1): the library's interpolation, range(2): 0 for float maps, 1 for the
// fixed-point maps its convertMaps makes (its faster form). One thread, as the single-thread kernels.
void BM_RemapLibrary(benchmark::State& state) {
  const Scene& scene = kScenes[state.range(0)];
  const ImageRecord& src = SourceFor(scene);
  const int interpolation = static_cast<int>(state.range(1));
  cv::setNumThreads(1);
  cv::Mat source(src.height, src.width, CV_8UC3, src.pixels, static_cast<size_t>(src.stride));
  cv::Mat map_x(scene.target_height, scene.target_width, CV_32FC1);
  cv::Mat map_y(scene.target_height, scene.target_width, CV_32FC1);
  std::vector<float> columns(static_cast<size_t>(scene.target_width));
  for (int i = 0; i < scene.target_width; ++i)
    columns[static_cast<size_t>(i)] = static_cast<float>(
        scene.source_width * WarpPosition(static_cast<double>(i) / scene.target_width, scene.factor));
  for (int j = 0; j < scene.target_height; ++j) {
    const auto row = static_cast<float>(
        scene.source_height * WarpPosition(static_cast<double>(j) / scene.target_height, scene.factor));
    for (int i = 0; i < scene.target_width; ++i) {
      map_x.at<float>(j, i) = columns[static_cast<size_t>(i)];
      map_y.at<float>(j, i) = row;
    }
  }
  cv::Mat first = map_x, second = map_y;
  if (state.range(2) == 1) cv::convertMaps(map_x, map_y, first, second, CV_16SC2);
  cv::Mat target(scene.target_height, scene.target_width, CV_8UC3);
  for (auto _ : state) {
    cv::remap(source, target, first, second, interpolation, cv::BORDER_REPLICATE);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * TargetBytes(scene));
}

void RemapArguments(benchmark::internal::Benchmark* bench) {
  bench->ArgNames({"scene", "interpolation", "fixed"});
  for (int scene = 0; scene < static_cast<int>(std::size(kScenes)); ++scene)
    for (int interpolation : {cv::INTER_NEAREST, cv::INTER_LINEAR, cv::INTER_CUBIC})
      for (int fixed : {0, 1}) bench->Args({scene, interpolation, fixed});
  bench->Unit(benchmark::kMillisecond)->MinTime(0.3);
}
#endif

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
#ifdef FLEXSCALE_BENCH_WITH_OPENCV
BENCHMARK(BM_RemapLibrary)->Apply(RemapArguments);
#endif
