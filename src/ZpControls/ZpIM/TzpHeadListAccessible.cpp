/*
 * Exposes TzpHeadList to Qt accessibility as a list whose children are the rows the layout
 * currently shows. A factory, installed once, builds the list interface. Each row's
 * TzpHeadRowAccessible is made lazily by RowInterface and registered with Qt's accessibility
 * cache, and its id is kept in rowIds_ keyed by node. When a node leaves, ForgetRow announces the
 * removal, invalidates the row and queues the deletion of its id to the event loop. Row actions
 * never run inside doAction: QueueRowAction posts them, and the posted call first checks that the
 * node is still registered under the same id. NotifyRowsChanged turns the additions gathered by
 * NoteRowAdded into one model reset followed by one created event per row still shown.
 */
#include "ZpControls/ZpIM/TzpHeadListAccessible.h"

#include <QCoreApplication>

#include "ZpControls/ZpIM/TzpHeadList.h"

namespace {

// Answers only for an exact TzpHeadList class name and returns nullptr for anything else, so other
// factories and Qt's defaults can serve it; qobject_cast still guards against a mismatched object.
QAccessibleInterface* HeadListFactory(const QString& className, QObject* object) {
  if (className != QLatin1String(TzpHeadList::staticMetaObject.className())) return nullptr;
  auto* list = qobject_cast<TzpHeadList*>(object);
  return list ? new TzpHeadListAccessible(list) : nullptr;
}

// Uses the "TzpHeadList" translation context, so these strings are translated alongside the list's
// own.
QString Tr(const char* text) { return QCoreApplication::translate("TzpHeadList", text); }

}  // namespace

void InstallHeadListAccessible() {
  // A function-local static is initialised once per process, even when several threads race, so
  // calling this again for every new list installs the factory only once.
  static const bool installed = [] {
    QAccessible::installFactory(&HeadListFactory);
    return true;
  }();
  (void)installed;
}

// ---- the list ---------------------------------------------------------------------------------

TzpHeadListAccessible::TzpHeadListAccessible(TzpHeadList* list)
    : QAccessibleWidget(list, QAccessible::List) {}

// The static_cast holds because the factory builds this interface only for a TzpHeadList.
TzpHeadList* TzpHeadListAccessible::List() const { return static_cast<TzpHeadList*>(widget()); }

// RowCount lays the list out first, so items inside a collapsed group are not counted as children.
int TzpHeadListAccessible::childCount() const { return List()->RowCount(); }

// An out-of-range index gives a null node from RowAt, and RowInterface turns that into nullptr.
QAccessibleInterface* TzpHeadListAccessible::child(int index) const {
  return List()->RowInterface(List()->RowAt(index));
}

// The child may be any interface, hence dynamic_cast. A row of another list gives -1, and so does
// an invalidated row, because its null node makes RowIndex return -1.
int TzpHeadListAccessible::indexOfChild(const QAccessibleInterface* child) const {
  const auto* row = dynamic_cast<const TzpHeadRowAccessible*>(child);
  return row && row->List() == List() ? List()->RowIndex(row->Node()) : -1;
}

// x and y are screen coordinates. FindItemAt wants content coordinates, so the viewport y has the
// scroll offset added: viewport y 10 with ScrollY 200 looks up content y 210.
QAccessibleInterface* TzpHeadListAccessible::childAt(int x, int y) const {
  TzpHeadList* list = List();
  const QPoint at = list->viewport()->mapFromGlobal(QPoint(x, y));
  if (!list->viewport()->rect().contains(at)) return nullptr;
  return list->RowInterface(list->FindItemAt(at.y() + list->ScrollY()));
}

// A row is reported as focused only while the list itself has keyboard focus. CurrentIndex may
// fall back to an ancestor group when the current node is hidden in a collapsed group.
QAccessibleInterface* TzpHeadListAccessible::focusChild() const {
  TzpHeadList* list = List();
  if (!list->hasFocus()) return nullptr;
  return list->RowInterface(list->RowAt(list->CurrentIndex()));
}

// Every bit except multiSelectable comes from the widget's own state.
QAccessible::State TzpHeadListAccessible::state() const {
  QAccessible::State s = QAccessibleWidget::state();
  s.multiSelectable = List()->MultiSelect();
  return s;
}

// ---- a row ------------------------------------------------------------------------------------

QWindow* TzpHeadRowAccessible::window() const { return list_->window()->windowHandle(); }

// The parent comes through Qt's cache, so it is the same list interface the factory created.
QAccessibleInterface* TzpHeadRowAccessible::parent() const {
  return QAccessible::queryAccessibleInterface(list_);
}

// An invalid row has no text. Name is the caption; Description is empty for groups and is the
// signature for items.
QString TzpHeadRowAccessible::text(QAccessible::Text t) const {
  if (!node_) return QString();
  switch (t) {
    case QAccessible::Name:
      return QString::fromStdString(node_->Caption());
    case QAccessible::Description: {
      if (node_->IsGroup()) return QString();
      const auto* item = static_cast<const TzpHeadItem*>(node_);
      const QString signature = QString::fromStdString(item->Signature());
      if (!item->Grey()) return signature;
      // For a grey item with signature "hi" this gives kOfflineDescription + kDescriptionGap +
      // "hi"; with an empty signature it gives kOfflineDescription alone.
      return signature.isEmpty()
                 ? TzpHeadList::kOfflineDescription
                 : TzpHeadList::kOfflineDescription + TzpHeadList::kDescriptionGap + signature;
    }
    default:
      return QString();
  }
}

// The part inside the viewport; all of it, in the offscreen state, when scrolled out.
QRect TzpHeadRowAccessible::rect() const {
  if (!node_) return QRect();
  // RowRect is in viewport coordinates and is empty when the node is not a laid-out row, for
  // example an item inside a collapsed group.
  QRect r = list_->RowRect(node_);
  if (r.isEmpty()) return QRect();
  // When part of the row is visible, only that part is reported; a row scrolled wholly out keeps
  // its full rectangle.
  if (const QRect shown = r & list_->viewport()->rect(); !shown.isEmpty()) r = shown;
  return QRect(list_->viewport()->mapToGlobal(r.topLeft()), r.size());
}

// An invalid row reports only the invalid flag, with every other flag left clear.
QAccessible::State TzpHeadRowAccessible::state() const {
  QAccessible::State s;
  if (!node_) {
    s.invalid = true;
    return s;
  }
  s.selectable = true;
  s.focusable = true;
  s.selected = node_->Selected();
  // Focus requires both that the list has focus and that this node is the current row, which
  // matches focusChild.
  s.focused = list_->hasFocus() && list_->CurrentRow() == node_;
  if (node_->IsGroup()) {
    s.expandable = true;
    s.expanded = static_cast<TzpHeadGroup*>(node_)->Expanded();
    s.collapsed = !s.expanded;
  }
  const QRect r = list_->RowRect(node_);
  // No rect (the row is hidden under a collapsed group) or a hidden list means invisible; a
  // laid-out row outside the viewport is offscreen instead.
  if (r.isEmpty() || !list_->isVisible())
    s.invisible = true;
  else if (!r.intersects(list_->viewport()->rect()))
    s.offscreen = true;
  return s;
}

// The order is activate, show menu, toggle (groups only), then set focus.
QStringList TzpHeadRowAccessible::actionNames() const {
  if (!node_) return {};
  QStringList names{TzpHeadList::kActivateAction, showMenuAction()};
  if (node_->IsGroup()) names << toggleAction();
  names << setFocusAction();
  return names;
}

QString TzpHeadRowAccessible::localizedActionName(const QString& name) const {
  // Only the activate action gets its own name here; the standard action names keep Qt's
  // localisation.
  if (name == TzpHeadList::kActivateAction) return Tr("Activate");
  return QAccessibleActionInterface::localizedActionName(name);
}

QString TzpHeadRowAccessible::localizedActionDescription(const QString& name) const {
  if (name == TzpHeadList::kActivateAction) return Tr("Opens the row, as a double click does");
  if (name == showMenuAction()) return Tr("Shows the menu of the row");
  if (name == toggleAction()) return Tr("Expands or collapses the group");
  return QAccessibleActionInterface::localizedActionDescription(name);
}

void TzpHeadRowAccessible::doAction(const QString& name) {
  // Every action is queued rather than run here. A toggle on a non-group and an unknown name do
  // nothing.
  if (!node_) return;
  using Action = TzpHeadList::RowAction;
  if (name == TzpHeadList::kActivateAction)
    list_->QueueRowAction(node_, Action::Activate);
  else if (name == showMenuAction())
    list_->QueueRowAction(node_, Action::ShowMenu);
  else if (name == toggleAction() && node_->IsGroup())
    list_->QueueRowAction(node_, Action::Toggle);
  else if (name == setFocusAction())
    list_->QueueRowAction(node_, Action::Focus);
}

QStringList TzpHeadRowAccessible::keyBindingsForAction(const QString& name) const {
  // These bindings match keyPressEvent: Return fires the double click, and Menu or Shift+F10 opens
  // the menu.
  if (name == TzpHeadList::kActivateAction) return {QStringLiteral("Return")};
  if (name == showMenuAction()) return {QStringLiteral("Menu"), QStringLiteral("Shift+F10")};
  return {};
}

// ---- the list's side: the row registry and the notifications ------------------------------------

QAccessibleInterface* TzpHeadList::RowInterface(TzpBaseHeadItem* node) {
  // A node owned by another list gets no interface. A known node reuses its registered interface;
  // otherwise a new one is registered and Qt's cache holds it until ForgetRow's queued deletion.
  if (!node || node->Owner() != this) return nullptr;
  if (auto it = rowIds_.find(node); it != rowIds_.end()) return QAccessible::accessibleInterface(it->second);
  auto* row = new TzpHeadRowAccessible(this, node);
  rowIds_.emplace(node, QAccessible::registerAccessibleInterface(row));
  return row;
}

void TzpHeadList::ForgetRow(const TzpBaseHeadItem* node) {
  // Returns early when no row has ever been registered, so a node leaving is cheap while no
  // assistive technology is in use.
  if (rowIds_.empty()) return;
  auto it = rowIds_.find(node);
  if (it == rowIds_.end()) return;
  // The cache may no longer hold an interface for the id, in which case only the bookkeeping below
  // runs.
  if (auto* row = static_cast<TzpHeadRowAccessible*>(QAccessible::accessibleInterface(it->second))) {
    if (QAccessible::isActive()) {  // an AT has seen this row: it goes from the list's children
      QAccessibleEvent event(row, QAccessible::ObjectDestroyed);
      QAccessible::updateAccessibility(&event);
    }
    // Invalidating clears the node, so from here on the row reports invalid, empty text and no
    // actions.
    row->Invalidate();
  }
  // Deleted later: the row may be the one whose action is running.
  if (deadRowIds_.empty())
    QMetaObject::invokeMethod(
        this, [this] { DeleteDeadRows(); }, Qt::QueuedConnection);
  // Only the first id of a batch queues the DeleteDeadRows call (deadRowIds_ was empty); later ids
  // join that batch and are all deleted together.
  deadRowIds_.push_back(it->second);
  rowIds_.erase(it);
}

void TzpHeadList::DeleteDeadRows() {
  std::vector<QAccessible::Id> ids;
  // Swapping empties deadRowIds_ before any deletion, so the next ForgetRow starts a new batch and
  // queues a new call.
  ids.swap(deadRowIds_);
  for (QAccessible::Id id : ids) QAccessible::deleteAccessibleInterface(id);
}

void TzpHeadList::NotifyRow(TzpBaseHeadItem* node, QAccessible::Event what, bool create) {
  // Does nothing when no assistive technology is active. With create false, only rows already
  // registered are reported, so no interface is built just to announce it.
  if (!node || !QAccessible::isActive()) return;
  QAccessibleInterface* row = nullptr;
  if (create)
    row = RowInterface(node);
  else if (auto it = rowIds_.find(node); it != rowIds_.end())
    row = QAccessible::accessibleInterface(it->second);
  if (!row) return;
  QAccessibleEvent event(row, what);
  QAccessible::updateAccessibility(&event);
}

void TzpHeadList::NotifyExpanded(TzpHeadGroup* group) {
  // Only a group whose row is already registered is reported. Both flags are marked as changed
  // because expanding sets one and clears the other.
  auto it = rowIds_.find(group);
  if (it == rowIds_.end()) return;
  QAccessibleInterface* row = QAccessible::accessibleInterface(it->second);
  if (!row) return;
  QAccessible::State changed;
  changed.expanded = true;
  changed.collapsed = true;
  QAccessibleStateChangeEvent event(row, changed);
  QAccessible::updateAccessibility(&event);
}

void TzpHeadList::NoteRowAdded(const TzpBaseHeadItem* node) {
  // Records up to kRowEventLimit rows. The next addition clears the list and sets the overflow
  // flag, so that burst is reported only through the model reset.
  if (addedOverflow_ || !QAccessible::isActive()) return;
  if (addedRows_.size() == kRowEventLimit) {
    addedOverflow_ = true;
    addedRows_.clear();
    return;
  }
  addedRows_.push_back(node);
}

// A model reset as Qt's item views send it (the AT-SPI bridge of Qt 6.4 passes it over, and its
// answer to a reorder is one malformed signal per row), then the new shown rows one by one, which
// reach AT-SPI as children added to the list.
void TzpHeadList::NotifyRowsChanged() {
  if (!rowsChanged_) return;
  // The flag and the pending rows are cleared even when no assistive technology is active, so no
  // stale node pointers are kept for a later call.
  rowsChanged_ = false;
  std::vector<const TzpBaseHeadItem*> added;
  added.swap(addedRows_);
  addedOverflow_ = false;
  if (!QAccessible::isActive()) return;
  // Lays out before the reset, so an assistive technology that queries in response already sees
  // the new rows.
  EnsureLayout();
  QAccessibleTableModelChangeEvent reset(this, QAccessibleTableModelChangeEvent::ModelReset);
  QAccessible::updateAccessibility(&reset);
  for (const TzpBaseHeadItem* node : added) {
    // Only a pointer among the shown rows is followed: an added row may be gone already.
    if (const int i = RowIndex(node); i >= 0)
      NotifyRow(rows_[size_t(i)].node, QAccessible::ObjectCreated, true);
  }
}

// Only a registered row can queue an action. The id is captured so that a node forgotten and
// registered again, which gets a new id, does not run an old action.
void TzpHeadList::QueueRowAction(TzpBaseHeadItem* node, RowAction action) {
  auto it = rowIds_.find(node);
  if (it == rowIds_.end()) return;
  const QAccessible::Id id = it->second;
  // Because the list is the context object, Qt drops the queued call if the list is destroyed
  // before it runs.
  QMetaObject::invokeMethod(
      this,
      [this, node, id, action] {
        // Only while the node is in the list under the same interface.
        if (auto at = rowIds_.find(node); at != rowIds_.end() && at->second == id) RunRowAction(node, action);
      },
      Qt::QueuedConnection);
}

// ShowMenu and Focus select the row first, so the menu and the focus act on that row, as
// ActivateRow does before firing the double click.
void TzpHeadList::RunRowAction(TzpBaseHeadItem* node, RowAction action) {
  switch (action) {
    case RowAction::Activate:
      ActivateRow(node);
      break;
    case RowAction::ShowMenu:
      SelectRow(node);
      PopupMenuAtCurrent();
      break;
    case RowAction::Toggle:
      if (node->IsGroup()) {
        auto* group = static_cast<TzpHeadGroup*>(node);
        group->SetExpanded(!group->Expanded());
      }
      break;
    case RowAction::Focus:
      SelectRow(node);
      setFocus(Qt::OtherFocusReason);
      break;
  }
}
