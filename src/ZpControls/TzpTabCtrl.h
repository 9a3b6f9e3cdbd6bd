#pragma once
// A row of tabs, each with a caption and a skin icon picture, that selects a page elsewhere
// (the main window's and the chat window's list frames). UI thread only.
#include <QTabBar>

class TzpTabCtrl : public QTabBar {
  Q_OBJECT

 public:
  explicit TzpTabCtrl(QWidget* parent = nullptr);

  // Appends a tab; pictureName names a PNG skin picture (empty for none). Returns its index.
  int AddTab(const QString& caption, const QString& pictureName = {});
  void RemoveTab(int index) { removeTab(index); }
  int TabIndex() const { return currentIndex(); }
  void SetTabIndex(int index) { setCurrentIndex(index); }
};
