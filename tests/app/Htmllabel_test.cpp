#include "app/Htmllabel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QStringList>

#include "tests/app/AppTestSupport.h"

namespace {

// Fixed metrics: 6 pixels a character (8 in bold), 13 pixels high (15 in italic). Every drawn run is
// written down as "x,y:text" with the styles in force, e.g. "36,0:abc[u blue]".
class FixedMetricCanvas : public LabelCanvas {
 public:
  QSize MeasureText(const QString& text, const LabelFont& font) override {
    return QSize(static_cast<int>(text.size()) * (font.font.bold() ? 8 : 6),
                 font.font.italic() ? 15 : 13);
  }
  void DrawText(int x, int y, const QString& text, const LabelFont& font) override {
    QStringList styles;
    if (font.font.bold()) styles << QStringLiteral("b");
    if (font.font.italic()) styles << QStringLiteral("i");
    if (font.font.underline()) styles << QStringLiteral("u");
    if (font.font.strikeOut()) styles << QStringLiteral("s");
    if (font.colour == QColor(0, 0, 255)) {
      styles << QStringLiteral("blue");
    } else if (font.colour != QColor(Qt::black)) {
      styles << font.colour.name();
    }
    QString run = QStringLiteral("%1,%2:%3").arg(x).arg(y).arg(text == QLatin1String(" ") ? "_" : text);
    if (!styles.isEmpty()) run += QLatin1Char('[') + styles.join(QLatin1Char(' ')) + QLatin1Char(']');
    runs << run;
  }
  QStringList runs;
};

class MarkupLabel : public testing::Test {
 protected:
  MarkupLabel() {
    label_ = std::make_unique<THtmlLabel>();
    label_->SetTextCanvas(&canvas_);
  }
  // The runs one paint pass draws.
  QStringList Paint() {
    canvas_.runs.clear();
    label_->grab();
    return canvas_.runs;
  }

  WithApplication application_;
  FixedMetricCanvas canvas_;
  std::unique_ptr<THtmlLabel> label_;
};

struct RunCase {
  const char* caption;
  const char* runs;  // space-separated
};

class MarkupRuns : public MarkupLabel, public testing::WithParamInterface<RunCase> {};

TEST_P(MarkupRuns, DrawsEachRunWithItsFont) {
  label_->resize(400, 21);
  label_->SetCaption(QString::fromUtf8(GetParam().caption));
  EXPECT_EQ(Paint().join(QLatin1Char(' ')), QString::fromUtf8(GetParam().runs));
}

INSTANTIATE_TEST_SUITE_P(
    Captions, MarkupRuns,
    testing::Values(
        RunCase{"Visit <blue><u>abc</u></blue> for more",
                "0,0:Visit 30,0:_ 36,0:abc[u blue] 54,0:_ 60,0:for 78,0:_ 84,0:more"},
        RunCase{"<B>Bold</b> <I>it</I>", "0,0:Bold[b] 32,0:_ 38,0:it[i]"},
        RunCase{"<x>y <bb>", "0,0:<x>y 24,0:_ 30,0:<bb>"},
        RunCase{"ab<b>cd", "0,0:ab 12,0:cd[b]"},
        RunCase{"   lead", "0,0:lead"},
        RunCase{"a  b", "0,0:a 6,0:_ 12,0:_ 18,0:b"},
        RunCase{"", ""},
        // One saved-colour slot: the second opening tag saves blue, so blue stays.
        RunCase{"<blue><blue>x</blue>y", "0,0:x[blue] 6,0:y[blue]"},
        RunCase{"<hyper>h</hyper> t", "0,0:h[u blue] 6,0:_ 12,0:t"},
        // A closing colour tag with nothing saved brings back the control's own colour.
        RunCase{"</blue>z", "0,0:z"},
        // Styles do not count nesting.
        RunCase{"<b>a<b>b</b>c", "0,0:a[b] 8,0:b[b] 16,0:c"},
        RunCase{"<strike>s t</strike>", "0,0:s[s] 6,0:_[s] 12,0:t[s]"},
        RunCase{"tab\there", "0,0:tab\there"}));

TEST_F(MarkupLabel, AnOpenTagEndsWithThePass) {
  label_->resize(400, 21);
  label_->SetCaption(QStringLiteral("a<b>b"));
  EXPECT_EQ(Paint().join(QLatin1Char(' ')), QStringLiteral("0,0:a 6,0:b[b]"));
  EXPECT_EQ(Paint().join(QLatin1Char(' ')), QStringLiteral("0,0:a 6,0:b[b]"));
}

TEST_F(MarkupLabel, FontColourAppliesOutsideColourTags) {
  label_->resize(400, 21);
  label_->SetFontColor(QColor(200, 0, 0));
  label_->SetCaption(QStringLiteral("a <blue>b</blue> c"));
  EXPECT_EQ(Paint().join(QLatin1Char(' ')),
            QStringLiteral("0,0:a[#c80000] 6,0:_[#c80000] 12,0:b[blue] 18,0:_[#c80000] 24,0:c[#c80000]"));
}

struct WrapCase {
  int width;
  const char* caption;
  const char* runs;
};

class MarkupWrap : public MarkupLabel, public testing::WithParamInterface<WrapCase> {};

TEST_P(MarkupWrap, BreaksBeforeARunThatPassesTheRightEdge) {
  label_->resize(GetParam().width, 40);
  label_->SetWordWrap1(1);
  label_->SetCaption(QString::fromUtf8(GetParam().caption));
  EXPECT_EQ(Paint().join(QLatin1Char(' ')), QString::fromUtf8(GetParam().runs));
}

INSTANTIATE_TEST_SUITE_P(
    Widths, MarkupWrap,
    testing::Values(
        WrapCase{30, "abc def", "0,0:abc 18,0:_ 0,13:def"},
        WrapCase{42, "abc def", "0,0:abc 18,0:_ 24,0:def"},  // ends exactly at the edge: no break
        // A run wider than the control still moves down, by the line height so far (0 at first).
        WrapCase{30, "abcdefghij k", "0,0:abcdefghij 60,0:_ 0,13:k"},
        WrapCase{14, "ab<b>cd", "0,0:ab 0,13:cd[b]"},
        // Spaces never break and are dropped at the start of a wrapped line.
        WrapCase{20, "ab cd  ef", "0,0:ab 12,0:_ 0,13:cd 12,13:_ 18,13:_ 0,26:ef"}));

struct OriginCase {
  int width;
  int alignment;
  int origin;
};

class MarkupAlignment : public MarkupLabel, public testing::WithParamInterface<OriginCase> {};

TEST_P(MarkupAlignment, OriginComesFromTheMeasuredWidth) {
  label_->resize(GetParam().width, 21);
  label_->SetCaption(QString(50, QLatin1Char('x')));  // measures 300
  label_->SetAlignment(GetParam().alignment);
  EXPECT_EQ(label_->OriginX(), GetParam().origin);
  EXPECT_EQ(Paint().join(QLatin1Char(' ')),
            QStringLiteral("%1,0:%2").arg(GetParam().origin).arg(QString(50, QLatin1Char('x'))));
}

INSTANTIATE_TEST_SUITE_P(Alignments, MarkupAlignment,
                         testing::Values(OriginCase{409, THtmlLabel::taLeftJustify, 0},
                                         OriginCase{409, THtmlLabel::taRightJustify, 109},
                                         OriginCase{409, THtmlLabel::taCenter, 54},
                                         OriginCase{297, THtmlLabel::taCenter, -1},
                                         OriginCase{297, THtmlLabel::taRightJustify, -3},
                                         OriginCase{409, 7, 0}));  // unknown: origin unchanged

TEST_F(MarkupLabel, WordWrapLinesAllStartAtTheAlignedOrigin) {
  // The whole caption measures 18 + 6 + 12 = 36 as one line, 2 more than the control, so centring
  // starts at -1 and the second line starts there too.
  label_->resize(34, 40);
  label_->SetWordWrap1(1);
  label_->SetCaption(QStringLiteral("abc de"));
  label_->SetAlignment(THtmlLabel::taCenter);
  EXPECT_EQ(label_->OriginX(), -1);
  EXPECT_EQ(Paint().join(QLatin1Char(' ')), QStringLiteral("-1,0:abc 17,0:_ -1,13:de"));
}

TEST_F(MarkupLabel, AutoSizeTakesTheWholeCaptionAsOneLine) {
  label_->SetWordWrap1(1);
  label_->SetAutoSize1(1);
  label_->SetCaption(QStringLiteral("a <i>tall</i> b"));
  EXPECT_EQ(label_->size(), QSize(6 + 6 + 24 + 6 + 6, 15));
  QSize extent;
  label_->GetExtent(&extent);
  EXPECT_EQ(extent, QSize(48, 15));

  label_->SetCaption(QString());
  EXPECT_EQ(label_->size(), QSize(0, 0));
  label_->GetExtent(&extent);
  EXPECT_EQ(extent, QSize(0, 0));
}

TEST_F(MarkupLabel, FreshLabelDefaults) {
  THtmlLabel label;
  EXPECT_EQ(label.size(), QSize(30, 13));
  EXPECT_EQ(label.AutoSize(), 0);
  EXPECT_EQ(label.WordWrap(), 0);
  EXPECT_EQ(label.Alignment(), THtmlLabel::taLeftJustify);
  EXPECT_TRUE(label.GetCaption().isEmpty());
}

// The background: the system window colour alone, the parent's while it has one, its own once set.
TEST_F(MarkupLabel, BackgroundColourFollowsTheParentUntilSet) {
  THtmlLabel alone;
  EXPECT_EQ(alone.Color(), alone.palette().color(QPalette::Base));
  QWidget parent;
  QPalette grey = parent.palette();
  grey.setColor(parent.backgroundRole(), QColor(10, 20, 30));
  parent.setPalette(grey);
  auto* child = new THtmlLabel(&parent);
  EXPECT_EQ(child->Color(), QColor(10, 20, 30));
  child->SetColor(QColor(200, 100, 0));
  EXPECT_EQ(child->Color(), QColor(200, 100, 0));
}

TEST_F(MarkupLabel, CaptionIsCutToItsWorkingLength) {
  label_->resize(10000, 21);
  label_->SetCaption(QString(THtmlLabel::kMaxCaptionLength + 10, QLatin1Char('y')));
  EXPECT_EQ(label_->MeasuredWidth(), THtmlLabel::kMaxCaptionLength * 6);
}

// With the real font: a new font is measured again, and the link is drawn in pure blue on the
// background.
TEST(MarkupLabelOnScreen, DrawsTheLinkInBlueAndFollowsFontChanges) {
  TestApplication();
  THtmlLabel label;
  label.SetColor(Qt::white);
  label.SetAutoSize1(1);
  label.SetCaption(QStringLiteral("Visit <blue><u>the site</u></blue> now"));
  const QSize small = label.size();
  QFont font = label.font();
  font.setPixelSize(30);
  label.setFont(font);
  EXPECT_GT(label.height(), small.height());
  EXPECT_GT(label.width(), small.width());

  const QImage image = label.grab().toImage().convertToFormat(QImage::Format_RGB32);
  int blue = 0, dark = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb pixel = image.pixel(x, y);
      if (pixel == qRgb(0, 0, 255)) ++blue;
      if (qRed(pixel) < 64 && qGreen(pixel) < 64 && qBlue(pixel) < 64) ++dark;
    }
  }
  EXPECT_GT(blue, 30);  // the underline alone is a solid blue line
  EXPECT_GT(dark, 30);
}

}  // namespace
