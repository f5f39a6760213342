/*
 * Gives OnPaint a painter for the current paint, then clears it.
 */
#include "app/PaintBox.h"

#include <QPainter>

void TPaintBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  canvas_ = &painter;
  if (OnPaint) OnPaint();
  canvas_ = nullptr;
}
