/*
 * Connects TzpFaceList to Qt accessibility. A factory gives each grid a List interface, and
 * CellInterface makes a ListItem interface for each face on demand, registers it with Qt and keeps
 * its id in cellIds_. Cell interfaces read the grid through list_ and index_ to answer text, rect
 * and state. ForgetCells sets their index to -1 and deletes them later from the event loop. The
 * activate action runs through QueueChoose, which calls ChooseItem later and only if no Clear has
 * happened in between.
 */
#include "ZpControls/ZpIM/TzpFaceListAccessible.h"

#include <QCoreApplication>

#include "ZpControls/ZpIM/TzpFaceList.h"

namespace {

QAccessibleInterface* FaceListFactory(const QString& className, QObject* object) {
  // Other classes get nullptr, which leaves them to other factories; qobject_cast guards the cast.
  if (className != QLatin1String(TzpFaceList::staticMetaObject.className())) return nullptr;
  auto* list = qobject_cast<TzpFaceList*>(object);
  return list ? new TzpFaceListAccessible(list) : nullptr;
}

QString Tr(const char* text) { return QCoreApplication::translate("TzpFaceList", text); }

}  // namespace

void InstallFaceListAccessible() {
  // The static initializer runs once, however many grids are built.
  static const bool installed = [] {
    QAccessible::installFactory(&FaceListFactory);
    return true;
  }();
  (void)installed;
}

// ---- the grid ---------------------------------------------------------------------------------

TzpFaceListAccessible::TzpFaceListAccessible(TzpFaceList* list)
    : QAccessibleWidget(list, QAccessible::List) {}

TzpFaceList* TzpFaceListAccessible::List() const { return static_cast<TzpFaceList*>(widget()); }

int TzpFaceListAccessible::childCount() const { return List()->Count(); }

QAccessibleInterface* TzpFaceListAccessible::child(int index) const { return List()->CellInterface(index); }

int TzpFaceListAccessible::indexOfChild(const QAccessibleInterface* child) const {
  // Rejects cells of other grids; an invalidated cell reports index -1.
  const auto* cell = dynamic_cast<const TzpFaceCellAccessible*>(child);
  return cell && cell->List() == List() ? cell->Index() : -1;
}

QAccessibleInterface* TzpFaceListAccessible::childAt(int x, int y) const {
  TzpFaceList* list = List();
  // x and y are screen coordinates; they are mapped to the viewport and then offset by the scroll
  // position into content.
  const QPoint at = list->viewport()->mapFromGlobal(QPoint(x, y));
  if (!list->viewport()->rect().contains(at)) return nullptr;
  return list->CellInterface(list->FindItemAt(at.x() + list->ScrollX(), at.y() + list->ScrollY()));
}

QAccessibleInterface* TzpFaceListAccessible::focusChild() const {
  TzpFaceList* list = List();
  // There is no focus child without focus or without a current face, since CellInterface(-1) gives
  // nullptr.
  return list->hasFocus() ? list->CellInterface(list->Current()) : nullptr;
}

// ---- a face -----------------------------------------------------------------------------------

QWindow* TzpFaceCellAccessible::window() const { return list_->window()->windowHandle(); }

QAccessibleInterface* TzpFaceCellAccessible::parent() const {
  return QAccessible::queryAccessibleInterface(list_);
}

QString TzpFaceCellAccessible::text(QAccessible::Text t) const {
  // Only the Name text is answered, and it is the face's name.
  if (index_ < 0 || t != QAccessible::Name) return QString();
  return list_->FaceAt(index_);
}

// The part inside the viewport; all of it, in the offscreen state, when scrolled out.
QRect TzpFaceCellAccessible::rect() const {
  if (index_ < 0) return QRect();
  QRect r = list_->CellRect(index_).translated(-list_->ScrollX(), -list_->ScrollY());
  // A cell spanning viewport y -10..20 is clipped to 0..20. A cell wholly scrolled out keeps its
  // full rect, and state() marks it offscreen.
  if (const QRect shown = r & list_->viewport()->rect(); !shown.isEmpty()) r = shown;
  return QRect(list_->viewport()->mapToGlobal(r.topLeft()), r.size());
}

QAccessible::State TzpFaceCellAccessible::state() const {
  QAccessible::State s;
  if (index_ < 0) {
    s.invalid = true;
    return s;
  }
  s.selectable = true;
  s.focusable = true;
  // Selected follows the current face; focused also needs the grid to have focus.
  s.selected = list_->Current() == index_;
  s.focused = s.selected && list_->hasFocus();
  s.hotTracked = list_->Hovered() == index_;
  const QRect r = list_->CellRect(index_).translated(-list_->ScrollX(), -list_->ScrollY());
  if (!list_->isVisible())
    s.invisible = true;
  else if (!r.intersects(list_->viewport()->rect()))
    s.offscreen = true;
  return s;
}

QStringList TzpFaceCellAccessible::actionNames() const {
  if (index_ < 0) return {};
  // Two actions: choosing the face, and Qt's set-focus action.
  return {TzpFaceList::kActivateAction, setFocusAction()};
}

QString TzpFaceCellAccessible::localizedActionName(const QString& name) const {
  if (name == TzpFaceList::kActivateAction) return Tr("Activate");
  return QAccessibleActionInterface::localizedActionName(name);
}

QString TzpFaceCellAccessible::localizedActionDescription(const QString& name) const {
  if (name == TzpFaceList::kActivateAction) return Tr("Chooses the face, as a click does");
  return QAccessibleActionInterface::localizedActionDescription(name);
}

void TzpFaceCellAccessible::doAction(const QString& name) {
  if (index_ < 0) return;
  if (name == TzpFaceList::kActivateAction) {
    // Queued rather than run here, so the chosen handler may clear or hide the grid while this
    // call is still on the stack.
    list_->QueueChoose(index_);
  } else if (name == setFocusAction()) {
    // Setting current before focus means focusInEvent does not reset it to face 0.
    list_->SetCurrent(index_);
    list_->setFocus(Qt::OtherFocusReason);
  }
}

QStringList TzpFaceCellAccessible::keyBindingsForAction(const QString& name) const {
  if (name == TzpFaceList::kActivateAction) return {QStringLiteral("Return")};
  return {};
}

// ---- the grid's side --------------------------------------------------------------------------

QAccessibleInterface* TzpFaceList::CellInterface(int index) {
  // A nonzero id is looked up in Qt's registry; otherwise a new interface is made and registered,
  // and Qt keeps it.
  if (index < 0 || index >= Count()) return nullptr;
  QAccessible::Id& id = cellIds_[size_t(index)];
  if (id != 0) return QAccessible::accessibleInterface(id);
  auto* cell = new TzpFaceCellAccessible(this, index);
  id = QAccessible::registerAccessibleInterface(cell);
  return cell;
}

void TzpFaceList::ForgetCells() {
  std::vector<QAccessible::Id> ids;
  // Each interface is invalidated first, so anything still holding one gets no answers from it.
  // The ids are then zeroed so later requests build fresh ones.
  for (QAccessible::Id id : cellIds_) {
    if (id == 0) continue;
    if (auto* cell = static_cast<TzpFaceCellAccessible*>(QAccessible::accessibleInterface(id)))
      cell->Invalidate();
    ids.push_back(id);
  }
  cellIds_.assign(cellIds_.size(), 0);
  // Deleted from the event loop: one of them may be the face whose action is running.
  if (!ids.empty())
    QMetaObject::invokeMethod(
        qApp,
        [ids] {
          for (QAccessible::Id id : ids) QAccessible::deleteAccessibleInterface(id);
        },
        Qt::QueuedConnection);
}

void TzpFaceList::NotifyCell(int index, QAccessible::Event what) {
  // Without an active assistive tool, nothing is sent and no interface is made.
  if (index < 0 || !QAccessible::isActive()) return;
  QAccessibleInterface* cell = CellInterface(index);
  if (!cell) return;
  QAccessibleEvent event(cell, what);
  QAccessible::updateAccessibility(&event);
}

void TzpFaceList::QueueChoose(int index) {
  // The call is queued with the grid as its context, so Qt drops it if the grid is destroyed
  // first. A Clear in between changes generation_ and the choice is dropped. ChooseItem still
  // checks the index range.
  const int generation = generation_;
  QMetaObject::invokeMethod(
      this,
      [this, index, generation] {
        if (generation == generation_) ChooseItem(index);
      },
      Qt::QueuedConnection);
}
