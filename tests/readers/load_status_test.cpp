// What a load status says: the system's own codes by their list, the JPEG library's by its messages.
#include "readers/load_status.h"

#include <cstdio>
#include <set>
#include <string>

#include <jpeglib.h>
#include <jerror.h>

#include <gtest/gtest.h>

namespace {

TEST(LoadStatus, EveryListedCodeHasOneNameAndItsOwnText) {
  std::set<int> codes;
#define LOAD_STATUS_CHECK(code, name, text)         \
  EXPECT_TRUE(codes.insert(code).second) << #name; \
  EXPECT_EQ(name, code);                            \
  EXPECT_STREQ(status_text(name), text) << #name;
  LOAD_STATUS_LIST(LOAD_STATUS_CHECK)
#undef LOAD_STATUS_CHECK
}

TEST(LoadStatus, LibraryCodesReadAsTheLibrarysMessagesWithoutValues) {
  struct Case {
    int status;
    const char* text;
  };
  const Case cases[] = {
      // Values after a colon are left out with their details.
      {JERR_NO_SOI, "JPEG decoder: Not a JPEG file"},
      {JERR_BAD_LIB_VERSION, "JPEG decoder: Wrong JPEG library version"},
      // A value in brackets, a labelled value and a hexadecimal value go with their words.
      {JERR_OUT_OF_MEMORY, "JPEG decoder: Insufficient memory"},
      {JERR_BAD_PROGRESSION, "JPEG decoder: Invalid progressive parameters"},
      {JERR_NO_HUFF_TABLE, "JPEG decoder: Huffman table was not defined"},
      {JERR_QUANT_FEW_COLORS, "JPEG decoder: Cannot quantize to fewer colors"},
      // A fixed limit of the library is filled in.
      {JERR_IMAGE_TOO_BIG, "JPEG decoder: Maximum supported image dimension is 65500 pixels"},
      {JWRN_EXTRANEOUS_DATA, "JPEG decoder: Corrupt JPEG data"},
      {JWRN_HIT_MARKER, "JPEG decoder: Corrupt JPEG data: premature end of data segment"},
      // A note, not a problem: a JPEG load ends with one when the picture is refused for its
      // colour space (a CMYK file ends with the parameters of its first scan).
      {JTRC_SOS_PARAMS, "JPEG decoder: a colour space it does not convert (CMYK or YCCK), or a damaged header"},
      {JTRC_ADOBE, "JPEG decoder: a colour space it does not convert (CMYK or YCCK), or a damaged header"},
      // The system's own codes take precedence where the numbers meet.
      {40, "premature end of file"},
      {-1, "unknown status"},
      {199, "unknown status"},
      {9999, "unknown status"},
  };
  for (const Case& c : cases) EXPECT_STREQ(status_text(c.status), c.text) << c.status;
}

TEST(LoadStatus, NoLibraryMessageKeepsAValueOrAHangingWord) {
  jpeg_error_mgr library;
  jpeg_std_error(&library);
  for (int code = 1; code <= library.last_jpeg_message; ++code) {
    const std::string text = status_text(code);
    EXPECT_EQ(text.find('%'), std::string::npos) << code << ": " << text;
    EXPECT_NE(text.back(), ' ') << code;
    EXPECT_NE(text.back(), ',') << code;
    EXPECT_NE(text, "JPEG decoder: ") << code;
  }
}

}  // namespace
