/*
 * Parses whole numbers strictly and implements TUpDown: two auto-repeating arrow buttons, a
 * position clamped to a range, and a two-way link to a QLineEdit. Arrow clicks go through Step,
 * which writes the new position into the edit. The edit's textChanged then reaches
 * EditTextChanged, which parses and clamps again. SetRange and SetPosition only clamp and never
 * write to the edit.
 */
#include "app/UpDown.h"

#include <QLineEdit>
#include <QToolButton>
#include <algorithm>
#include <climits>

bool ParseWholeNumber(const QString& text, int& value) {
  const QString trimmed = text.trimmed();
  qsizetype i = 0;
  bool negative = false;
  if (i < trimmed.size() && (trimmed[i] == QLatin1Char('-') || trimmed[i] == QLatin1Char('+'))) {
    negative = trimmed[i] == QLatin1Char('-');
    ++i;
  }
  // Fails on empty text and on a lone sign.
  if (i == trimmed.size()) return false;
  long long magnitude = 0;
  for (; i < trimmed.size(); ++i) {
    const char16_t c = trimmed[i].unicode();
    // Only ASCII digits are accepted, so inner spaces or other digit characters fail.
    if (c < u'0' || c > u'9') return false;
    magnitude = magnitude * 10 + (c - u'0');
    // The bound INT_MAX + 1 lets "-2147483648" through and stops long digit strings before the
    // long long overflows. The check below then rejects "+2147483648".
    if (magnitude > static_cast<long long>(INT_MAX) + 1) return false;
  }
  const long long signed_value = negative ? -magnitude : magnitude;
  if (signed_value > INT_MAX || signed_value < INT_MIN) return false;
  value = static_cast<int>(signed_value);
  return true;
}

int StrToIntDef(const QString& text, int default_value) {
  int value = 0;
  return ParseWholeNumber(text, value) ? value : default_value;
}

TUpDown::TUpDown(QWidget* parent) : QWidget(parent) {
  up_ = new QToolButton(this);
  up_->setObjectName(QStringLiteral("Up"));
  up_->setArrowType(Qt::UpArrow);
  // Keeps keyboard focus in the edit while the arrows are clicked.
  up_->setFocusPolicy(Qt::NoFocus);
  up_->setAutoRepeat(true);
  down_ = new QToolButton(this);
  down_->setObjectName(QStringLiteral("Down"));
  down_->setArrowType(Qt::DownArrow);
  down_->setFocusPolicy(Qt::NoFocus);
  down_->setAutoRepeat(true);
  connect(up_, &QToolButton::clicked, this, [this] { ClickUp(); });
  connect(down_, &QToolButton::clicked, this, [this] { ClickDown(); });
}

void TUpDown::resizeEvent(QResizeEvent*) {
  // On an odd height the down button gets the extra pixel: 21 splits into 10 and 11.
  const int upper_half = height() / 2;
  up_->setGeometry(0, 0, width(), upper_half);
  down_->setGeometry(0, upper_half, width(), height() - upper_half);
}

void TUpDown::Associate(QLineEdit* edit) {
  edit_ = edit;
  connect(edit_, &QLineEdit::textChanged, this, &TUpDown::EditTextChanged);
}

void TUpDown::SetRange(int minimum, int maximum) {
  minimum_ = minimum;
  // A maximum below the minimum collapses the range: SetRange(5, 2) gives 5 to 5.
  maximum_ = std::max(minimum, maximum);
  position_ = std::clamp(position_, minimum_, maximum_);
}

void TUpDown::SetPosition(int position) { position_ = std::clamp(position, minimum_, maximum_); }

void TUpDown::Step(int delta) {
  const int next = std::clamp(position_ + delta, minimum_, maximum_);
  // At either end nothing is written, so the edit's change handlers do not fire.
  if (next == position_) return;
  position_ = next;
  // setText fires textChanged, and EditTextChanged parses back the same value.
  if (edit_ != nullptr) edit_->setText(QString::number(position_));
}

void TUpDown::EditTextChanged(const QString& text) {
  int value = 0;
  // An out-of-range number is clamped, but the edit's text is left as typed.
  if (ParseWholeNumber(text, value)) position_ = std::clamp(value, minimum_, maximum_);
}
