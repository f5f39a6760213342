/*
 * Checks how PaintPreview draws an ImageRecord into a TPaintBox that BindPreview has tied to a
 * PreviewContext. The fixture gives the box its own window and button colours and a fixed 305 x
 * 233 size. Each test builds a picture, paints it through Paint and compares the grabbed pixels.
 * The cases cover placement and centring, row order, shrinking without blending, records that draw
 * nothing, 8-bit palettes and the palette table kept in the context, and the transparent key
 * colour. A last test calls MaskedBlit directly on a QImage.
 */
#include "app/PreviewPaint.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPixmap>

#include "app/PaintBox.h"
#include "image/PixelMemory.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/pictures.h"

namespace {

// The box shows magenta where nothing is painted and olive as its button face, so a grab tells the
// two apart from each other and from any picture.
const QRgb kUnpainted = qRgb(255, 0, 255);
const QRgb kFace = qRgb(128, 128, 0);
const QRgb kRed = qRgb(255, 0, 0);

// Each test gets a fresh box bound with the fit, no-enlarge and centre flags. A picture smaller
// than 305 x 233 keeps its own size in the middle of the box, and a larger one shrinks to fit.
class PreviewBox : public testing::Test {
 protected:
  PreviewBox() {
    QPalette colours = box_.palette();
    colours.setColor(QPalette::Window, QColor(kUnpainted));
    colours.setColor(QPalette::Button, QColor(kFace));
    box_.setPalette(colours);
    // Auto-fill paints the Window colour behind the widget, so any area PaintPreview leaves alone
    // reads back as kUnpainted rather than as whatever was underneath.
    box_.setAutoFillBackground(true);
    box_.resize(305, 233);
    BindPreview(context_, &box_, PREVIEW_FIT | PREVIEW_NO_ENLARGE | PREVIEW_CENTRE);
  }
  QImage Paint(const ImageRecord* record) {
    // OnPaint is replaced on every call, so a grab always draws the record passed last. The
    // painting that grab() triggers is what calls PaintPreview. Converting to RGB32 makes pixel()
    // return opaque values that compare equal to qRgb constants.
    box_.OnPaint = [this, record] { PaintPreview(context_, record); };
    return box_.grab().toImage().convertToFormat(QImage::Format_RGB32);
  }

  // Members are built in declaration order, so the application exists before the widget and
  // outlives it, as Qt widgets require.
  WithApplication application_;
  TPaintBox box_;
  PreviewContext context_;
};

// Every pixel of the box: `inside` within the inclusive rectangle, `outside` elsewhere.
::testing::AssertionResult BoxShows(const QImage& image, const PreviewRect& picture, QRgb inside,
                                    QRgb outside) {
  // Scans row by row and stops at the first wrong pixel, reporting its coordinates and both values
  // in hex. A rectangle reaching past the edge, such as right 305 in a box 305 wide, simply has no
  // pixels there to test.
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const bool in = x >= picture.left && x <= picture.right && y >= picture.top &&
                      y <= picture.bottom;
      const QRgb expected = in ? inside : outside;
      if (image.pixel(x, y) != expected) {
        return ::testing::AssertionFailure()
               << "pixel (" << x << ", " << y << ") is " << std::hex << image.pixel(x, y)
               << ", expected " << expected;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// width and height are the picture's own size, and drawn is where the picture must appear inside
// the 305 x 233 box.
struct PlacementCase {
  int width;
  int height;
  PreviewRect drawn;  // inclusive, before the box clips it
};

class PreviewPlacement : public PreviewBox, public testing::WithParamInterface<PlacementCase> {};

TEST_P(PreviewPlacement, PictureCentredWithButtonFaceAround) {
  // MakeSolid takes its colour as blue, green, red, so 0, 0, 255 is the red the check expects.
  ImageRecord picture = MakeSolid(GetParam().width, GetParam().height, 0, 0, 255);
  PixelOwner owner(picture);
  EXPECT_TRUE(BoxShows(Paint(&picture), GetParam().drawn, kRed, kFace));
}

// Worked example for 100 x 80: it is not enlarged, so 205 columns and 153 rows are spare. The odd
// spare pixel goes to the left and top, giving columns 103 to 202 and rows 77 to 156. Larger
// pictures shrink to their limiting side, so 1024 x 768 fills the width and 300 x 1000 fills the
// height.
INSTANTIATE_TEST_SUITE_P(Sizes, PreviewPlacement,
                         testing::Values(PlacementCase{1024, 768, {0, 2, 305, 230}},
                                         PlacementCase{100, 80, {103, 77, 202, 156}},
                                         PlacementCase{300, 1000, {118, 0, 187, 233}},
                                         PlacementCase{2000, 200, {0, 101, 305, 131}},
                                         PlacementCase{305, 233, {0, 0, 304, 232}},
                                         PlacementCase{306, 234, {0, 0, 305, 233}}));

TEST_F(PreviewBox, TopOfThePictureIsDrawnAtTheTop) {
  // Rows are stored bottom-up: the last stored rows are the top of the picture.
  ImageRecord picture = MakeSolid(200, 100, 255, 0, 0);  // blue
  PixelOwner owner(picture);
  for (int row = 50; row < 100; ++row) {
    for (int column = 0; column < 200; ++column) {
      uint8_t* pixel = RowPixel(picture, row, column);
      pixel[0] = 0;
      pixel[2] = 255;  // red
    }
  }
  const QImage image = Paint(&picture);
  // The 100 rows are centred in 233 by the same split as the 100 x 80 case, landing on rows 67 to
  // 166. y 70 therefore falls in the upper, red half and y 160 in the lower, blue half.
  EXPECT_EQ(image.pixel(152, 70), kRed);
  EXPECT_EQ(image.pixel(152, 160), qRgb(0, 0, 255));
}

TEST_F(PreviewBox, ScalingDropsPixelsWithoutBlending) {
  // One-pixel black and white chequer, shrunk about 3.3 times: every painted pixel is still pure
  // black or pure white.
  ImageRecord picture = MakeSolid(1000, 700, 0, 0, 0);
  PixelOwner owner(picture);
  for (int row = 0; row < 700; ++row) {
    // The first column alternates with the row's parity, so neighbours differ along a row and down
    // a column. fill_n sets all three bytes of a pixel to 255.
    for (int column = (row & 1); column < 1000; column += 2) {
      std::fill_n(RowPixel(picture, row, column), 3, 255);
    }
  }
  const QImage image = Paint(&picture);
  int white = 0;
  // 1000 x 700 is limited by width (305 / 1000), so about 213 rows are drawn, centred from near
  // row 10. Rows 11 to 221 stay inside them and skip the edge rows. Any blended value would be
  // neither black nor white.
  for (int y = 11; y < 222; ++y) {
    for (int x = 0; x < 305; ++x) {
      const QRgb pixel = image.pixel(x, y);
      ASSERT_TRUE(pixel == qRgb(0, 0, 0) || pixel == qRgb(255, 255, 255)) << x << "," << y;
      white += pixel == qRgb(255, 255, 255);
    }
  }
  // Requires some white, since a picture drawn all black would pass the loop above.
  EXPECT_GT(white, 0);
}

struct UndrawnCase {
  const char* name;
  int width;
  int height;
  // When set, the pixel memory is freed before painting while the dimensions stay in the record.
  bool release_pixels;
};

class PreviewUndrawn : public PreviewBox, public testing::WithParamInterface<UndrawnCase> {};

TEST_P(PreviewUndrawn, LeavesThePictureOut) {
  ImageRecord picture = MakeSolid(GetParam().width, GetParam().height, 0, 0, 255);
  PixelOwner owner(picture);
  if (GetParam().release_pixels) FreePixels(picture);
  const QImage image = Paint(&picture);
  if (GetParam().release_pixels) {
    // Dimensions without pixels: the frame is filled, the picture's place is not.
    EXPECT_TRUE(BoxShows(image, PreviewRect{103, 77, 202, 156}, kUnpainted, kFace));
  } else {
    // A picture one pixel wide or one pixel high draws nothing at all, not even the button face,
    // so the whole box keeps the window colour.
    EXPECT_TRUE(BoxShows(image, PreviewRect{0, 0, 304, 232}, kUnpainted, kUnpainted));
  }
}

INSTANTIATE_TEST_SUITE_P(Records, PreviewUndrawn,
                         testing::Values(UndrawnCase{"one column", 1, 100, false},
                                         UndrawnCase{"one row", 100, 1, false},
                                         UndrawnCase{"released", 100, 80, true}),
                         [](const auto& info) {
                           // gtest names may hold only letters, digits and underscores, so spaces
                           // in the case name are replaced.
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

TEST_F(PreviewBox, NullRecordPaintsNothing) {
  // Unlike the released-pixels case, a null record leaves even the button face unpainted.
  EXPECT_TRUE(BoxShows(Paint(nullptr), PreviewRect{0, 0, 304, 232}, kUnpainted, kUnpainted));
}

TEST_F(PreviewBox, EightBitPictureUsesItsPaletteAndKeepsTheTable) {
  ImageRecord picture = MakeRecord8(100, 80);
  PixelOwner owner(picture);
  // RgbQuad lists blue, green, red and a reserved byte, so this entry is red.
  picture.palette[0] = RgbQuad{0, 0, 255, 0};  // index 0 is red
  EXPECT_TRUE(BoxShows(Paint(&picture), PreviewRect{103, 77, 202, 156}, kRed, kFace));
  // The first 8-bit paint creates a palette table in the context. Its address is kept to show that
  // the second paint refills the same table instead of making a new one.
  const PreviewPalette* first = context_.palette_handle.get();
  ASSERT_NE(first, nullptr);

  picture.palette[0] = RgbQuad{255, 0, 0, 0};  // now blue: the same table, refilled
  EXPECT_TRUE(BoxShows(Paint(&picture), PreviewRect{103, 77, 202, 156}, qRgb(0, 0, 255), kFace));
  EXPECT_EQ(context_.palette_handle.get(), first);

  // Rebinding the context drops the table and leaves a null handle.
  BindPreview(context_, &box_, 56);
  EXPECT_EQ(context_.palette_handle, nullptr);
}

// Left half of the picture in the transparent colour, right half red.
ImageRecord HalfTransparent(bool eight_bit) {
  ImageRecord picture = eight_bit ? MakeRecord8(100, 80) : MakeSolid(100, 80, 0, 0, 255);
  // For 8-bit pictures index 1 carries the key and index 2 red. For 24-bit pictures the right half
  // keeps MakeSolid's red, and only the left half is overwritten with the key's bytes in blue,
  // green, red order.
  const RgbQuad key{10, 200, 30, 0};
  if (eight_bit) {
    picture.palette[1] = key;
    picture.palette[2] = RgbQuad{0, 0, 255, 0};
  }
  for (int row = 0; row < 80; ++row) {
    for (int column = 0; column < 100; ++column) {
      uint8_t* pixel = RowPixel(picture, row, column);
      const bool left = column < 50;
      if (eight_bit) {
        *pixel = left ? 1 : 2;
      } else if (left) {
        pixel[0] = key.rgbBlue;
        pixel[1] = key.rgbGreen;
        pixel[2] = key.rgbRed;
      }
    }
  }
  picture.has_transparent = 1;
  picture.transparent_colour = key;
  return picture;
}

class PreviewTransparent : public PreviewBox, public testing::WithParamInterface<bool> {};

TEST_P(PreviewTransparent, KeyColourShowsTheButtonFace) {
  ImageRecord picture = HalfTransparent(GetParam());
  PixelOwner owner(picture);
  // Columns 103 to 152 hold the key and show the face. Columns 153 to 202 are red.
  EXPECT_TRUE(BoxShows(Paint(&picture), PreviewRect{153, 77, 202, 156}, kRed, kFace));

  // Opaque previews draw the key colour as it is.
  BindPreview(context_, &box_, 56 | PREVIEW_OPAQUE);
  const QImage opaque = Paint(&picture);
  // (110, 100) lies in the key half and shows the key unchanged: red 30, green 200, blue 10. (50,
  // 100) lies outside the picture.
  EXPECT_EQ(opaque.pixel(110, 100), qRgb(30, 200, 10));
  EXPECT_EQ(opaque.pixel(180, 100), kRed);
  EXPECT_EQ(opaque.pixel(50, 100), kFace);
}

// Names must be identifiers, so the two bit depths get fixed words.
INSTANTIATE_TEST_SUITE_P(BitCounts, PreviewTransparent, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "EightBit" : "TwentyFourBit"; });

// A source pixel equal to the key leaves the target as it was. Any other source pixel replaces it,
// even one that differs by a single step in one channel.
TEST(MaskedBlitOnImage, KeepsTheTargetOnlyUnderTheKey) {
  QImage target(4, 1, QImage::Format_RGB32);
  target.fill(qRgb(1, 2, 3));
  QImage source(4, 1, QImage::Format_RGB32);
  const QRgb key = qRgb(9, 9, 9);
  source.setPixel(0, 0, key);
  source.setPixel(1, 0, qRgb(9, 9, 8));  // one step from the key: drawn
  source.setPixel(2, 0, key);
  source.setPixel(3, 0, qRgb(0, 0, 0));
  {
    QPainter painter(&target);
    // The painter is scoped so it has finished with the target before the pixels are read.
    MaskedBlit(painter, 0, 0, source, 4, 1, key);
  }
  EXPECT_EQ(target.pixel(0, 0), qRgb(1, 2, 3));
  EXPECT_EQ(target.pixel(1, 0), qRgb(9, 9, 8));
  EXPECT_EQ(target.pixel(2, 0), qRgb(1, 2, 3));
  EXPECT_EQ(target.pixel(3, 0), qRgb(0, 0, 0));
}

}  // namespace
