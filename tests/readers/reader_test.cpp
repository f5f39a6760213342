/*
 * Checks the error sink that std_error_sink installs as the context's err. reader_error counts
 * into both error_count and num_warnings and keeps the last code, while a trace changes only the
 * code. format_message names the picture, and reset_error_mgr clears all three values. An armed
 * library_exit is taken by the library's error_exit but not by reader_error.
 */
#include "readers/reader.h"

#include <cstring>

#include <gtest/gtest.h>

namespace {

struct SinkFixture : testing::Test {
  error_sink sink{};
  reader_context ctx{};
  void SetUp() override { ctx.err = std_error_sink(&sink); }
  j_common_ptr common() { return common_of(&ctx); }
};

TEST_F(SinkFixture, TwoErrorsCountTwiceAndKeepTheLastCode) {
  reader_error(common(), 201);
  reader_error(common(), 207);
  EXPECT_EQ(sink.error_count, 2);
  // num_warnings counts a reader's errors as well.
  EXPECT_EQ(sink.pub.num_warnings, 2);
  EXPECT_EQ(sink.pub.msg_code, 207);
}

TEST_F(SinkFixture, TraceNoteChangesOnlyTheCode) {
  reader_warning(common(), 222);
  reader_trace(common(), 217, 1);
  // The warning counts in num_warnings but not in error_count; the trace adds to neither.
  EXPECT_EQ(sink.pub.num_warnings, 1);
  EXPECT_EQ(sink.error_count, 0);
  EXPECT_EQ(sink.pub.msg_code, 217);
}

TEST_F(SinkFixture, FormatMessageNamesThePictureAndExplainsTheCode) {
  char buffer[JMSG_LENGTH_MAX];
  sink.pub.msg_code = 40;
  sink.pub.format_message(common(), buffer);
  EXPECT_STREQ(buffer, "Jpeg Error (unnamed image): premature end of file");
  sink.image_name = "photo.bmp";
  sink.pub.format_message(common(), buffer);
  EXPECT_STREQ(buffer, "Jpeg Error (photo.bmp): premature end of file");
}

TEST_F(SinkFixture, ResetClearsTheCounters) {
  reader_error(common(), 201);
  sink.pub.reset_error_mgr(common());
  EXPECT_EQ(sink.error_count, 0);
  EXPECT_EQ(sink.pub.num_warnings, 0);
  EXPECT_EQ(sink.pub.msg_code, 0);
}

TEST_F(SinkFixture, ArmedExitIsTakenByLibraryErrorsOnly) {
  jmp_buf exit_point;
  sink.library_exit = &exit_point;
  // jumped is volatile because a non-volatile local changed between setjmp and longjmp has no
  // reliable value afterwards.
  volatile int jumped = 0;
  if (setjmp(exit_point) == 0) {
    reader_error(common(), 205);  // a reader's own error returns
    sink.pub.msg_code = 53;
    sink.pub.error_exit(common());  // as the library raises it
  } else {
    jumped = 1;
  }
  EXPECT_EQ(jumped, 1);
  // Both errors are counted, so error_exit counts before it jumps.
  EXPECT_EQ(sink.error_count, 2);
}

}  // namespace
