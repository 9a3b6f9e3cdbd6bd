#pragma once
// Counts the paint events a widget receives (a grab of it counts too).
#include <QEvent>
#include <QObject>
#include <QWidget>

class ZpPaintCounter : public QObject {
 public:
  explicit ZpPaintCounter(QWidget* target) : QObject(target) { target->installEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++count;
    return false;
  }
};
