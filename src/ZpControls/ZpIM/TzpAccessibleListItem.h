#pragma once
// The part every accessible list item of the controls shares: a leaf (no children, no object of
// its own, no editable text) with role ListItem and an action interface. Derived items answer
// window, parent, texts, geometry, state and actions. UI thread only.
#include <QAccessible>
#include <QAccessibleActionInterface>

class TzpAccessibleListItem : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  QObject* object() const override { return nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  void setText(QAccessible::Text, const QString&) override {}
  QAccessible::Role role() const override { return QAccessible::ListItem; }
  void* interface_cast(QAccessible::InterfaceType type) override {
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
  }
};
