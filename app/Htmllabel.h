// THtmlLabel: a label whose caption switches the font between runs of text with a few tags: <b>, <i>,
// <u>, <strike>, <blue> and <hyper> (blue and underlined), each with its closing tag. Tags are matched
// without regard to case and do not nest by count; unknown tags are shown as text.
//
// One layout pass walks the caption, cuts it into runs at spaces and tags, measures each run and moves a
// pen; a paint pass also draws. The pass talks to a LabelCanvas, so it can be run with the widget's own
// font metrics or with a stand-in that records every run.
#pragma once
#include <QColor>
#include <QFont>
#include <QSize>
#include <QString>
#include <QWidget>

// The font of one run: the control's font with the tags' styles, and the text colour.
struct LabelFont {
  QFont font;
  QColor colour;
};

// Measures, and in a paint pass draws, the runs of a layout pass.
class LabelCanvas {
 public:
  virtual ~LabelCanvas() = default;
  virtual QSize MeasureText(const QString& text, const LabelFont& font) = 0;
  // (x, y) is the top-left corner of the run.
  virtual void DrawText(int x, int y, const QString& text, const LabelFont& font) = 0;
};

class THtmlLabel : public QWidget {
  Q_OBJECT

 public:
  enum TAlignment { taLeftJustify = 0, taRightJustify = 1, taCenter = 2 };
  static constexpr int kMaxCaptionLength = 1023;  // longer captions are cut

  explicit THtmlLabel(QWidget* owner = nullptr);

  int AutoSize() const { return auto_size_; }
  void SetAutoSize1(int value);
  int WordWrap() const { return word_wrap_; }
  void SetWordWrap1(int value);
  int Alignment() const { return alignment_; }
  void SetAlignment(int value);
  QString GetCaption() const { return caption_; }
  void SetCaption(const QString& caption);

  // Background; until set, the colour of the parent it sits in.
  QColor Color() const;
  void SetColor(const QColor& colour);
  // Colour of untagged text.
  QColor FontColor() const { return font_colour_; }
  void SetFontColor(const QColor& colour);

  // Runs a measure pass; when `extent` is given it receives the measured width and the line height.
  void GetExtent(QSize* extent);
  void AutoResize();

  // Replaces the widget's own measuring and drawing in both passes (null restores them); the paint
  // event still fills the background.
  void SetTextCanvas(LabelCanvas* canvas) { replacement_canvas_ = canvas; }

  int OriginX() const { return origin_x_; }
  int MeasuredWidth() const { return measured_width_; }
  int LineHeight() const { return line_height_; }

 signals:
  void OnClick();
  void OnMouseDown(Qt::MouseButton button, int x, int y);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void CMFontChanged();
  void ProcessCaption(LabelCanvas& canvas);
  void DumpText(LabelCanvas& canvas);
  void DumpSpace(LabelCanvas& canvas);

  QString caption_;
  int auto_size_ = 0;
  int word_wrap_ = 0;
  int alignment_ = taLeftJustify;
  QColor font_colour_{Qt::black};
  QColor colour_;
  bool colour_set_ = false;
  bool pressed_ = false;

  // Layout pass state.
  int pen_x_ = 0;
  int pen_y_ = 0;
  int origin_x_ = 0;
  int origin_y_ = 0;
  int measured_width_ = 0;
  int line_height_ = 0;
  bool painting_ = false;
  QString run_;
  LabelFont canvas_font_;
  QColor saved_colour_;
  LabelCanvas* replacement_canvas_ = nullptr;
};
