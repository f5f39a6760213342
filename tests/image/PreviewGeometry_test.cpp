#include "image/PreviewGeometry.h"

#include <gtest/gtest.h>

namespace {

struct FitCase {
  int32_t width;
  int32_t height;
  uint32_t flags;
  PreviewRect expected;
};

void PrintTo(const FitCase& c, std::ostream* os) {
  *os << c.width << "x" << c.height << " flags " << c.flags;
}

class FitInPreviewBox : public testing::TestWithParam<FitCase> {};

TEST_P(FitInPreviewBox, GivesTheDrawnRectangle) {
  const FitCase& c = GetParam();
  PreviewRect destination{0, 0, 305, 233};
  const PreviewRect source{0, 0, c.width - 1, c.height - 1};
  FitPreviewRect(destination, source, c.flags, c.width, c.height);
  EXPECT_EQ(destination.left, c.expected.left);
  EXPECT_EQ(destination.top, c.expected.top);
  EXPECT_EQ(destination.right, c.expected.right);
  EXPECT_EQ(destination.bottom, c.expected.bottom);
}

// The window's flags are 56: fit, never enlarge, centre.
INSTANTIATE_TEST_SUITE_P(
    WindowFlags, FitInPreviewBox,
    testing::Values(
        FitCase{1024, 768, 56, {0, 2, 305, 230}},   // width-limited, one column past the box
        FitCase{100, 80, 56, {103, 77, 202, 156}},  // small: own size, centred
        FitCase{300, 1000, 56, {118, 0, 187, 233}}, // height-limited
        FitCase{305, 233, 56, {0, 0, 304, 232}},    // exactly the box
        FitCase{306, 234, 56, {0, 0, 305, 233}},    // one more each way still counts as fitting
        FitCase{2000, 200, 56, {0, 101, 305, 131}},
        FitCase{6000, 4000, 56, {0, 15, 305, 218}},
        FitCase{2, 2, 56, {152, 116, 153, 117}}));

INSTANTIATE_TEST_SUITE_P(
    OtherFlags, FitInPreviewBox,
    testing::Values(
        FitCase{1024, 768, 0, {0, 0, 1023, 767}},      // no fit: own size, even past the box
        FitCase{1024, 768, 32, {0, 0, 1023, 767}},     // wider than the box: no negative shift
        FitCase{100, 80, 32, {103, 77, 202, 156}},     // centre only
        FitCase{100, 80, 8, {0, 0, 291, 233}},         // fit may enlarge: height-limited
        FitCase{100, 80, 8 | 32, {7, 0, 298, 233}},
        FitCase{80, 100, 8 | 32, {60, 0, 245, 233}},
        FitCase{1024, 768, 8 | 16, {0, 0, 305, 228}},  // not centred
        FitCase{200, 1, 56, {53, 116, 252, 116}},      // a zero height span keeps aspect 1
        FitCase{1, 200, 8, {0, 0, 305, 0}}));          // a zero aspect gives height 0, no division

}  // namespace
