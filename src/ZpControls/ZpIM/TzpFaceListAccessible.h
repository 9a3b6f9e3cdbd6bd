#pragma once
// What accessibility sees of a TzpFaceList: a list whose children are its faces, each a list item
// named by the face's name, selected and focused when current, with the action of choosing it.
// Face interfaces are made on demand and kept in Qt's accessibility cache; the grid invalidates
// and deletes them when its faces are cleared. UI thread only.
#include <QAccessibleWidget>

#include "ZpControls/ZpIM/TzpAccessibleListItem.h"

class TzpFaceList;

// Installs the interface factory of TzpFaceList, once per process; the grid's constructor calls it.
void InstallFaceListAccessible();

// The grid: role List, named by the widget's accessible name.
class TzpFaceListAccessible : public QAccessibleWidget {
 public:
  explicit TzpFaceListAccessible(TzpFaceList* list);

  int childCount() const override;
  QAccessibleInterface* child(int index) const override;
  int indexOfChild(const QAccessibleInterface* child) const override;
  QAccessibleInterface* childAt(int x, int y) const override;
  QAccessibleInterface* focusChild() const override;

 private:
  TzpFaceList* List() const;
};

// One face (role ListItem). An invalidated face answers nothing and does nothing. Its actions run
// from the event loop after the call returns, so a handler may hide or clear the grid.
class TzpFaceCellAccessible : public TzpAccessibleListItem {
 public:
  TzpFaceCellAccessible(TzpFaceList* list, int index) : list_(list), index_(index) {}

  int Index() const { return index_; }
  TzpFaceList* List() const { return list_; }
  void Invalidate() { index_ = -1; }

  bool isValid() const override { return index_ >= 0; }
  QWindow* window() const override;
  QAccessibleInterface* parent() const override;
  QString text(QAccessible::Text t) const override;
  QRect rect() const override;
  QAccessible::State state() const override;

  QStringList actionNames() const override;
  QString localizedActionName(const QString& name) const override;
  QString localizedActionDescription(const QString& name) const override;
  void doAction(const QString& name) override;
  QStringList keyBindingsForAction(const QString& name) const override;

 private:
  TzpFaceList* const list_;  // outlives the face: the grid deletes its faces when it goes
  int index_;
};
