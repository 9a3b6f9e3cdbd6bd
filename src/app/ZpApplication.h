#pragma once
// The desktop program's application object: nothing an event handler throws crosses Qt's loop;
// it is logged and shown by the error boxes. UI thread.
#include <QApplication>

class ZpErrorBoxes;

class ZpApplication : public QApplication {
 public:
  ZpApplication(int& argc, char** argv, ZpErrorBoxes& errors);
  bool notify(QObject* receiver, QEvent* event) override;

 private:
  ZpErrorBoxes& errors_;
};
