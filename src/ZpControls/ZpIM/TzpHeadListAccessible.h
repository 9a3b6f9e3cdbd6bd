#pragma once
// What accessibility (a screen reader, the window tests over AT-SPI) sees of a TzpHeadList: a list
// whose children are its shown rows, each named by its caption and described by its signature
// (after "离线" while offline), with selected, focused and expanded states and actions. Row
// interfaces are made on demand and kept in Qt's accessibility cache; their list invalidates and
// deletes them. UI thread only.
#include <QAccessibleWidget>

#include "ZpControls/ZpIM/TzpAccessibleListItem.h"

class TzpHeadList;
class TzpBaseHeadItem;

// Installs the interface factory of TzpHeadList, once per process; the list's constructor calls it.
void InstallHeadListAccessible();

// The list: role List, named by the widget's accessible name.
class TzpHeadListAccessible : public QAccessibleWidget {
 public:
  explicit TzpHeadListAccessible(TzpHeadList* list);

  int childCount() const override;
  QAccessibleInterface* child(int index) const override;
  int indexOfChild(const QAccessibleInterface* child) const override;
  QAccessibleInterface* childAt(int x, int y) const override;
  QAccessibleInterface* focusChild() const override;
  QAccessible::State state() const override;

 private:
  TzpHeadList* List() const;
};

// One row, a group header or an item (role ListItem). Keeps its node until the list invalidates
// the row as the node leaves it; an invalid row answers nothing and does nothing. Actions run from
// the event loop after the call returns, so a handler may open a dialog or delete the row.
class TzpHeadRowAccessible : public TzpAccessibleListItem {
 public:
  TzpHeadRowAccessible(TzpHeadList* list, TzpBaseHeadItem* node) : list_(list), node_(node) {}

  TzpBaseHeadItem* Node() const { return node_; }
  TzpHeadList* List() const { return list_; }
  void Invalidate() { node_ = nullptr; }

  bool isValid() const override { return node_ != nullptr; }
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
  TzpHeadList* const list_;  // outlives the row: the list deletes its rows when it goes
  TzpBaseHeadItem* node_;
};
