// TUpDown: a pair of arrow buttons bound to an edit field holding a whole number within a range.
// An arrow click moves the position by one (no wrap at the ends) and writes it into the edit, which
// fires the edit's change handlers; typing a whole number into the edit moves the position to it,
// kept within the range, and any other text leaves the position as it was.
#pragma once
#include <QWidget>

class QLineEdit;
class QToolButton;

// Reads a whole decimal number (optional sign, surrounding spaces allowed); false for anything else,
// including a number that does not fit an int.
bool ParseWholeNumber(const QString& text, int& value);
// The number in `text`, or `default_value` when the text is not a whole number.
int StrToIntDef(const QString& text, int default_value);

class TUpDown : public QWidget {
  Q_OBJECT

 public:
  explicit TUpDown(QWidget* parent = nullptr);

  // Binds the edit. Bind before connecting other handlers to the edit's textChanged, so that they see
  // the position the new text sets.
  void Associate(QLineEdit* edit);
  void SetRange(int minimum, int maximum);
  int Min() const { return minimum_; }
  int Max() const { return maximum_; }
  int Position() const { return position_; }
  void SetPosition(int position);

  // The arrows, as a click on them does.
  void ClickUp() { Step(+1); }
  void ClickDown() { Step(-1); }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Step(int delta);
  void EditTextChanged(const QString& text);

  QLineEdit* edit_ = nullptr;
  QToolButton* up_ = nullptr;
  QToolButton* down_ = nullptr;
  int minimum_ = 0;
  int maximum_ = 100;
  int position_ = 0;
};
