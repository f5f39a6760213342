#include "app/Htmllabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Measures with the font's own metrics and draws nothing: the measure pass.
class MetricsCanvas : public LabelCanvas {
 public:
  QSize MeasureText(const QString& text, const LabelFont& font) override {
    const QFontMetrics metrics(font.font);
    return QSize(metrics.horizontalAdvance(text), metrics.height());
  }
  void DrawText(int, int, const QString&, const LabelFont&) override {}
};

class PainterCanvas : public MetricsCanvas {
 public:
  explicit PainterCanvas(QPainter& painter) : painter_(painter) {}
  void DrawText(int x, int y, const QString& text, const LabelFont& font) override {
    painter_.setFont(font.font);
    painter_.setPen(font.colour);
    painter_.drawText(x, y + QFontMetrics(font.font).ascent(), text);
  }

 private:
  QPainter& painter_;
};

enum class TagEffect { kHyper, kEndHyper, kBold, kEndBold, kUnderline, kEndUnderline, kItalic,
                       kEndItalic, kStrike, kEndStrike, kBlue, kEndBlue };

struct Tag {
  const char* text;
  TagEffect effect;
};

// Tried in this order at every position.
constexpr std::array<Tag, 12> kTags{{
    {"<hyper>", TagEffect::kHyper},   {"</hyper>", TagEffect::kEndHyper},
    {"<b>", TagEffect::kBold},        {"</b>", TagEffect::kEndBold},
    {"<u>", TagEffect::kUnderline},   {"</u>", TagEffect::kEndUnderline},
    {"<i>", TagEffect::kItalic},      {"</i>", TagEffect::kEndItalic},
    {"<strike>", TagEffect::kStrike}, {"</strike>", TagEffect::kEndStrike},
    {"<blue>", TagEffect::kBlue},     {"</blue>", TagEffect::kEndBlue},
}};

// Case is ignored for ASCII letters only, so no other character can fold into a tag name.
bool TagAt(const QString& text, qsizetype position, const char* tag) {
  for (qsizetype i = 0; tag[i] != '\0'; ++i) {
    if (position + i >= text.size()) return false;
    const char16_t c = text[position + i].unicode();
    const char16_t lower = (c >= u'A' && c <= u'Z') ? char16_t(c - u'A' + u'a') : c;
    if (lower != static_cast<unsigned char>(tag[i])) return false;
  }
  return true;
}

const QColor kPureBlue(0, 0, 255);

}  // namespace

THtmlLabel::THtmlLabel(QWidget* owner) : QWidget(owner) {
  origin_x_ = 0;
  origin_y_ = 0;
  resize(30, 13);
  auto_size_ = 0;
  alignment_ = taLeftJustify;
  word_wrap_ = 0;
}

void THtmlLabel::SetAutoSize1(int value) {
  auto_size_ = value;
  AutoResize();
  repaint();
}

void THtmlLabel::SetWordWrap1(int value) {
  word_wrap_ = value;
  AutoResize();
  repaint();
}

void THtmlLabel::SetAlignment(int value) {
  alignment_ = value;
  AutoResize();
  repaint();
}

void THtmlLabel::SetCaption(const QString& caption) {
  caption_ = caption;
  AutoResize();
  repaint();
}

QColor THtmlLabel::Color() const {
  if (colour_set_) return colour_;
  const QWidget* parent = parentWidget();
  return parent != nullptr ? parent->palette().color(parent->backgroundRole())
                           : palette().color(QPalette::Base);  // the system window colour
}

void THtmlLabel::SetColor(const QColor& colour) {
  colour_ = colour;
  colour_set_ = true;
  update();
}

void THtmlLabel::SetFontColor(const QColor& colour) {
  font_colour_ = colour;
  CMFontChanged();
}

void THtmlLabel::CMFontChanged() {
  AutoResize();
  repaint();
}

void THtmlLabel::GetExtent(QSize* extent) {
  painting_ = false;
  MetricsCanvas metrics;
  ProcessCaption(replacement_canvas_ != nullptr ? *replacement_canvas_ : metrics);
  if (extent != nullptr) *extent = QSize(measured_width_, line_height_);
}

void THtmlLabel::AutoResize() {
  GetExtent(nullptr);
  if (auto_size_) resize(measured_width_, line_height_);
  origin_y_ = 0;
  switch (alignment_) {
    case taLeftJustify: origin_x_ = 0; break;
    case taRightJustify: origin_x_ = width() - measured_width_; break;
    case taCenter: origin_x_ = (width() - measured_width_) / 2; break;
    default: break;
  }
}

void THtmlLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Color());
  PainterCanvas canvas(painter);
  painting_ = true;
  ProcessCaption(replacement_canvas_ != nullptr ? *replacement_canvas_ : canvas);
  painting_ = false;
}

// A new font is handled here alone: measured again and repainted at once.
void THtmlLabel::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) {
    CMFontChanged();
    return;
  }
  QWidget::changeEvent(event);
}

void THtmlLabel::mousePressEvent(QMouseEvent* event) {
  pressed_ = event->button() == Qt::LeftButton;
  const QPoint at = event->position().toPoint();
  emit OnMouseDown(event->button(), at.x(), at.y());
}

void THtmlLabel::mouseReleaseEvent(QMouseEvent* event) {
  const bool click = pressed_ && event->button() == Qt::LeftButton &&
                     rect().contains(event->position().toPoint());
  pressed_ = false;
  if (click) emit OnClick();
}

void THtmlLabel::ProcessCaption(LabelCanvas& canvas) {
  // Every pass starts from the control's own font: a tag left open ends with the caption.
  canvas_font_ = LabelFont{font(), font_colour_};
  // A closing colour tag with no opening one before it brings back the control's own colour.
  saved_colour_ = font_colour_;
  const QString text = caption_.left(kMaxCaptionLength);
  run_.clear();
  pen_x_ = origin_x_;
  pen_y_ = origin_y_;
  measured_width_ = 0;
  line_height_ = 0;

  qsizetype position = 0;
  while (position < text.size()) {
    const Tag* found = nullptr;
    for (const Tag& tag : kTags) {
      if (TagAt(text, position, tag.text)) {
        found = &tag;
        break;
      }
    }
    if (found != nullptr) {
      DumpText(canvas);  // the run before the tag keeps the font it was collected under
      QFont& font = canvas_font_.font;
      switch (found->effect) {
        case TagEffect::kHyper:
          saved_colour_ = canvas_font_.colour;
          canvas_font_.colour = kPureBlue;
          font.setUnderline(true);
          break;
        case TagEffect::kEndHyper:
          canvas_font_.colour = saved_colour_;
          font.setUnderline(false);
          break;
        case TagEffect::kBold: font.setBold(true); break;
        case TagEffect::kEndBold: font.setBold(false); break;
        case TagEffect::kUnderline: font.setUnderline(true); break;
        case TagEffect::kEndUnderline: font.setUnderline(false); break;
        case TagEffect::kItalic: font.setItalic(true); break;
        case TagEffect::kEndItalic: font.setItalic(false); break;
        case TagEffect::kStrike: font.setStrikeOut(true); break;
        case TagEffect::kEndStrike: font.setStrikeOut(false); break;
        case TagEffect::kBlue:
          saved_colour_ = canvas_font_.colour;
          canvas_font_.colour = kPureBlue;
          break;
        case TagEffect::kEndBlue: canvas_font_.colour = saved_colour_; break;
      }
      position += static_cast<qsizetype>(std::strlen(found->text));
    } else if (text[position] == QLatin1Char(' ')) {
      DumpText(canvas);
      DumpSpace(canvas);
      ++position;
    } else {
      run_.append(text[position]);
      ++position;
    }
  }
  DumpText(canvas);
}

void THtmlLabel::DumpText(LabelCanvas& canvas) {
  if (run_.isEmpty()) return;
  const QSize size = canvas.MeasureText(run_, canvas_font_);
  // Strictly greater: a run ending exactly at the right edge stays on the line. A run wider than the
  // whole control still moves down a line and is clipped.
  if (word_wrap_ && pen_x_ + size.width() > width()) {
    pen_x_ = origin_x_;
    pen_y_ += line_height_;
  }
  if (painting_) canvas.DrawText(pen_x_, pen_y_, run_, canvas_font_);
  pen_x_ += size.width();
  measured_width_ += size.width();
  line_height_ = std::max(line_height_, size.height());
  run_.clear();
}

void THtmlLabel::DumpSpace(LabelCanvas& canvas) {
  if (pen_x_ == origin_x_) return;  // no space at the start of a line
  const QString space(QLatin1Char(' '));
  // Drawn, not skipped, so an underline or strike-out runs on across the gap.
  if (painting_) canvas.DrawText(pen_x_, pen_y_, space, canvas_font_);
  const int space_width = canvas.MeasureText(space, canvas_font_).width();
  pen_x_ += space_width;
  // Counted so that auto-size and right or centre alignment span the line as drawn.
  measured_width_ += space_width;
}
