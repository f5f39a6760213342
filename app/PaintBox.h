// TPaintBox: an area of the window whose content its owner paints in the paint handler. The drawing
// surface (Canvas) exists only while the handler runs; outside it the box shows its parent's
// background.
#pragma once
#include <QWidget>
#include <functional>

class QPainter;

class TPaintBox : public QWidget {
 public:
  explicit TPaintBox(QWidget* parent = nullptr) : QWidget(parent) {}

  std::function<void()> OnPaint;
  // The painter of the paint in progress, or null outside a paint.
  QPainter* Canvas() const { return canvas_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPainter* canvas_ = nullptr;
};
