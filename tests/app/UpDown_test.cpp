/*
 * Checks ParseWholeNumber and StrToIntDef against texts that are, or are not, whole decimal
 * numbers, then checks TUpDown tied to a QLineEdit. The arrow buttons write the position into the
 * edit and stop at the range ends, and typed text moves the position within the range. A
 * textChanged handler in the fixture records the position seen at each change of the edit's text.
 */
#include "app/UpDown.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QToolButton>

#include "tests/app/AppTestSupport.h"

namespace {

struct NumberCase {
  const char* text;
  bool whole;
  int value;
};

class WholeNumbers : public testing::TestWithParam<NumberCase> {};

// value starts at a sentinel, so a case that parses must overwrite it. StrToIntDef must return its
// default, 7, for exactly the texts ParseWholeNumber refuses.
TEST_P(WholeNumbers, OnlyWholeDecimalNumbersCount) {
  int value = -12345;
  EXPECT_EQ(ParseWholeNumber(QString::fromUtf8(GetParam().text), value), GetParam().whole);
  if (GetParam().whole) {
    EXPECT_EQ(value, GetParam().value);
  }
  EXPECT_EQ(StrToIntDef(QString::fromUtf8(GetParam().text), 7), GetParam().whole ? GetParam().value : 7);
}

// Spaces around the number and one sign are accepted. Inner spaces, trailing letters, decimals, a
// bare sign, non-ASCII digits and values beyond a 32-bit int are refused. INT_MIN is written
// -2147483647 - 1 because 2147483648 does not fit an int, so negating that literal would give a
// wider type.
INSTANTIATE_TEST_SUITE_P(Texts, WholeNumbers,
                         testing::Values(NumberCase{"1024", true, 1024}, NumberCase{" 768 ", true, 768},
                                         NumberCase{"-5", true, -5}, NumberCase{"+12", true, 12},
                                         NumberCase{"2147483647", true, 2147483647},
                                         NumberCase{"-2147483648", true, -2147483647 - 1},
                                         NumberCase{"2147483648", false, 0},
                                         NumberCase{"99999999999999999999", false, 0},
                                         NumberCase{"", false, 0}, NumberCase{"-", false, 0},
                                         NumberCase{"12a", false, 0}, NumberCase{"1.5", false, 0},
                                         NumberCase{"1 2", false, 0}, NumberCase{"abc", false, 0},
                                         NumberCase{"\xd9\xa3", false, 0}));  // an Arabic-Indic 3

class UpDownControl : public testing::Test {
 protected:
  // Text and position both start at 100. The recording handler is connected after Associate, which
  // is the order the typing test depends on.
  UpDownControl() {
    edit_.setText(QStringLiteral("100"));
    up_down_.SetRange(50, 150);
    up_down_.SetPosition(100);
    up_down_.Associate(&edit_);
    QObject::connect(&edit_, &QLineEdit::textChanged, [this] { seen_.push_back(up_down_.Position()); });
  }
  // Finds the arrow by its object name. A missing child would give a null pointer and crash the
  // test.
  void ClickArrow(const char* name) { up_down_.findChild<QToolButton*>(QString::fromLatin1(name))->click(); }

  WithApplication application_;
  QLineEdit edit_;
  TUpDown up_down_;
  std::vector<int> seen_;  // the position each change handler saw
};

TEST_F(UpDownControl, ArrowsWriteThePositionIntoTheEdit) {
  ClickArrow("Up");
  EXPECT_EQ(edit_.text(), QStringLiteral("101"));
  ClickArrow("Down");
  ClickArrow("Down");
  EXPECT_EQ(edit_.text(), QStringLiteral("99"));
  // Each click changes the text once.
  EXPECT_EQ(seen_, (std::vector<int>{101, 100, 99}));
}

TEST_F(UpDownControl, StopsAtTheEndsWithoutWrapping) {
  // SetPosition does not write into the edit, or seen_ would already hold 150 here.
  up_down_.SetPosition(150);
  ClickArrow("Up");
  EXPECT_EQ(up_down_.Position(), 150);
  EXPECT_TRUE(seen_.empty());  // no change, no change event
  up_down_.SetPosition(50);
  ClickArrow("Down");
  EXPECT_EQ(up_down_.Position(), 50);
}

TEST_F(UpDownControl, TypingMovesThePositionWithinTheRange) {
  for (const auto& [text, position] : std::vector<std::pair<const char*, int>>{
           {"120", 120}, {"abc", 120}, {"", 120}, {"500", 150}, {"7", 50}, {"-3", 50}, {"150", 150}}) {
    // Text that is not a whole number leaves the position at 120. Numbers outside 50 to 150 are
    // clamped, while the edit keeps what was typed.
    edit_.setText(QString::fromLatin1(text));
    EXPECT_EQ(up_down_.Position(), position) << text;
  }
  // Handlers bound after the up-down already see the new position.
  EXPECT_EQ(seen_.front(), 120);
  // From text outside the range, the arrows go on from the kept position.
  edit_.setText(QStringLiteral("500"));
  // 500 was clamped to 150, so one step down gives 149 rather than 499.
  ClickArrow("Down");
  EXPECT_EQ(edit_.text(), QStringLiteral("149"));
}

}  // namespace
