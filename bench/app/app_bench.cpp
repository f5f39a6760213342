// The window's auto-apply path on a 6000x4000 picture: the nearest warp to the target size, then both
// preview boxes painted (the original scaled down by dropping rows and columns, the result likewise).
// Compare BM_WarpAndPaint and BM_AutoApply with BM_NearestWarpOnly: painting should add at most a
// fifth. Times are wall-clock: the warp runs on several threads.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <cstdlib>

#include "app/Fflexscale.h"
#include "app/PaintBox.h"
#include "image/PixelMemory.h"
#include "image/Warp.h"

namespace {

// A 24-bit picture whose every pixel differs from its neighbours, so no stage can take a shortcut.
ImageRecord MakeBigPicture(int width, int height) {
  ImageRecord picture{};
  const int64_t stride = StrideFor(width, 24);
  AllocPixels(picture, static_cast<uint64_t>(stride * height));
  picture.width = picture.source_width = picture.info.biWidth = width;
  picture.height = picture.source_height = picture.info.biHeight = height;
  picture.stride = static_cast<int32_t>(stride);
  picture.info.biSize = 40;
  picture.info.biPlanes = 1;
  picture.info.biBitCount = 24;
  picture.scale_num = picture.scale_denom = 1;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = picture.pixels + static_cast<int64_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      row[x * 3] = static_cast<uint8_t>(x);
      row[x * 3 + 1] = static_cast<uint8_t>(y);
      row[x * 3 + 2] = static_cast<uint8_t>(x + y);
    }
  }
  return picture;
}

constexpr int kSourceWidth = 6000;
constexpr int kSourceHeight = 4000;

// The window with the big picture opened, and two images the paint boxes render into.
struct OpenedWindow {
  TFormFlexscale form;
  QImage original_box, resized_box;

  OpenedWindow() {
    form.OpenedImage = MakeBigPicture(kSourceWidth, kSourceHeight);
    BindPreview(form.OpenedPreview, form.PaintBoxOrig, kWindowPreviewFlags);
    original_box = QImage(form.PaintBoxOrig->size(), QImage::Format_RGB32);
    resized_box = QImage(form.PaintBoxNew->size(), QImage::Format_RGB32);
  }
  void PaintBoth() {
    form.PaintBoxOrig->render(&original_box);
    form.PaintBoxNew->render(&resized_box);
    benchmark::DoNotOptimize(resized_box.constBits());
  }
};

void BM_NearestWarpOnly(benchmark::State& state) {
  ImageRecord source = MakeBigPicture(kSourceWidth, kSourceHeight);
  ImageRecord resized{};
  for (auto _ : state) {
    WarpImage(source, resized, 1024, 768, 1.2, 0.8, WARP_NEAREST);
    benchmark::DoNotOptimize(resized.pixels);
  }
  FreePixels(resized);
  FreePixels(source);
}
BENCHMARK(BM_NearestWarpOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// Exactly the warp and both paints: what a change of a field costs beyond the warp.
void BM_WarpAndPaint(benchmark::State& state) {
  OpenedWindow window;
  TFormFlexscale& form = window.form;
  for (auto _ : state) {
    BindPreview(form.ResizedPreview, form.PaintBoxNew, kWindowPreviewFlags);
    WarpImage(form.OpenedImage, form.ResizedImage, 1024, 768, 1.2, 0.8, WARP_NEAREST);
    window.PaintBoth();
  }
}
BENCHMARK(BM_WarpAndPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

// The paints alone after a new result: the result box stretches the picture afresh, as it does once
// after every warp.
void BM_RepaintNewResult(benchmark::State& state) {
  OpenedWindow window;
  TFormFlexscale& form = window.form;
  form.ApplyResize(WARP_NEAREST);
  for (auto _ : state) {
    BindPreview(form.ResizedPreview, form.PaintBoxNew, kWindowPreviewFlags);
    window.PaintBoth();
  }
}
BENCHMARK(BM_RepaintNewResult)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AutoApply(benchmark::State& state) {
  OpenedWindow window;
  TFormFlexscale& form = window.form;
  form.EditWarpHoriz->setText(QStringLiteral("120"));
  form.EditWarpVert->setText(QStringLiteral("80"));
  for (auto _ : state) {
    form.EditChanged(form.EditResX);  // what a change of a field does with auto-apply on: the warp
                                      // and the size line
    window.PaintBoth();
  }
}
BENCHMARK(BM_AutoApply)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PaintBothBoxes(benchmark::State& state) {
  OpenedWindow window;
  window.form.ApplyResize(WARP_NEAREST);
  for (auto _ : state) window.PaintBoth();
}
BENCHMARK(BM_PaintBothBoxes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
