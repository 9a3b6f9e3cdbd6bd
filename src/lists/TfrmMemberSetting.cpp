/*
 * Implements a member-picking dialog. A company tree in picker mode feeds users into a
 * QTableWidget whose columns the subclass chooses, and cells are found by header caption, not by
 * index. Every row is added through AddUser, which rejects unknown and duplicate users; the add
 * buttons, btnAll and activations in the tree all call it. Subclasses supply Reset, Save,
 * CanDelete, NewMemberID and the mark text. OK closes the dialog only when Save returns true.
 */
#include "lists/TfrmMemberSetting.h"

#include <QHeaderView>
#include <QMessageBox>
#include <QVBoxLayout>

#include "lists/TfamCompany.h"
#include "model/TzpDepartMgr.h"
#include "model/TzpUser.h"
#include "model/TzpUserMgr.h"
#include "ui_TfrmMemberSetting.h"

TfrmMemberSetting::TfrmMemberSetting(ZpListContext& ctx, const QString& caption, const QString& nameLabel,
                                     const QStringList& columns, const QStringList& hidden)
    : QDialog(ctx.dialogParent), ctx_(ctx), ui_(std::make_unique<Ui::TfrmMemberSetting>()) {
  ui_->setupUi(this);
  setWindowTitle(caption);
  ui_->lblName->setText(nameLabel);
  // The accessible name is the label without its colon: "分组名称:" becomes "分组名称".
  ui_->edtName->setAccessibleName(QString(nameLabel).remove(QLatin1Char(':')));

  famCompany_ = new TfamCompany(ctx, /*picker*/ true, ui_->plCompany);
  auto* layout = new QVBoxLayout(ui_->plCompany);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(famCompany_);
  // Activating a user or a department in the tree adds rows directly.
  famCompany_->OnUserActivated = [this](const std::string& userID) {
    AddUser(userID, AddedMark(), NewMemberID());
  };
  famCompany_->OnDepartActivated = [this](const std::string& departID) { AddDepart(departID); };

  QTableWidget* grid = ui_->sgMembers;
  grid->setColumnCount(int(columns.size()));
  grid->setHorizontalHeaderLabels(columns);
  // Hidden columns still hold the IDs and sort index that Save reads back.
  for (const QString& c : hidden) grid->setColumnHidden(Column(c), true);
  // Narrow columns for the short ones; the signature takes the rest.
  for (auto [caption, width] : {std::pair{"添加", 40}, {"用户姓名", 72}, {"所在部门", 96}, {"登录名", 72}})
    if (const int c = Column(QString::fromUtf8(caption)); c >= 0) grid->setColumnWidth(c, width);
  grid->horizontalHeader()->setSectionResizeMode(Column(QStringLiteral("签名")), QHeaderView::Stretch);
  grid->verticalHeader()->hide();
  grid->verticalHeader()->setDefaultSectionSize(22);

  connect(ui_->btnAdd, &QPushButton::clicked, this, &TfrmMemberSetting::AddSelected);
  connect(ui_->btnAll, &QPushButton::clicked, this, [this] {
    for (const TzpUser* user : ctx_.models.users.Users()) AddUser(user->userID, AddedMark(), NewMemberID());
  });
  auto remove = [this] {
    const int row = ui_->sgMembers->currentRow();
    // A row is removed only when one is current and the subclass allows deleting it.
    if (row >= 0 && CanDelete(row)) RemoveRow(row);
  };
  connect(ui_->btnDelete, &QPushButton::clicked, this, remove);
  // Double-clicking a grid cell removes its row, the same as the delete button.
  connect(grid, &QTableWidget::cellDoubleClicked, this, remove);
  connect(ui_->btnReset, &QPushButton::clicked, this, [this] {
    Reset();
    // Reset replaces all rows, so the delete button's state is checked again.
    UpdateButtons();
  });
  connect(grid, &QTableWidget::currentCellChanged, this, &TfrmMemberSetting::UpdateButtons);
  connect(ui_->btnOK, &QPushButton::clicked, this, [this] {
    if (Save()) accept();
  });
  connect(ui_->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  famCompany_->Subscribe();
  // Disabled until a current cell exists.
  ui_->btnDelete->setEnabled(false);
}

TfrmMemberSetting::~TfrmMemberSetting() = default;

QTableWidget* TfrmMemberSetting::Grid() const { return ui_->sgMembers; }

int TfrmMemberSetting::RowCount() const { return ui_->sgMembers->rowCount(); }

int TfrmMemberSetting::Column(const QString& caption) const {
  QTableWidget* grid = ui_->sgMembers;
  for (int c = 0; c < grid->columnCount(); ++c)
    if (grid->horizontalHeaderItem(c)->text() == caption) return c;
  return -1;
}

QString TfrmMemberSetting::Cell(int row, const QString& column) const {
  const int c = Column(column);
  // An unknown column or an empty cell gives an empty string.
  const QTableWidgetItem* item = c < 0 ? nullptr : ui_->sgMembers->item(row, c);
  return item ? item->text() : QString();
}

// Leading and trailing spaces are dropped from the name.
QString TfrmMemberSetting::Name() const { return ui_->edtName->text().trimmed(); }

void TfrmMemberSetting::SetName(const std::string& name) {
  ui_->edtName->setText(QString::fromStdString(name));
}

int TfrmMemberSetting::AddUser(const std::string& userID, const QString& mark, const std::string& memberID) {
  const TzpUser* user = ctx_.models.users.FindUser(userID);
  // The return is -1 for an unknown user or one already in the grid; otherwise it is the index of
  // the new row.
  if (!user) return -1;
  const QString id = QString::fromStdString(userID);
  for (int r = 0; r < RowCount(); ++r)
    if (Cell(r, QStringLiteral("用户ID")) == id) return -1;
  QTableWidget* grid = ui_->sgMembers;
  const int row = grid->rowCount();
  // The sort index counts the header row, as the stored orders always have.
  const QString sortIndex = QString::number(row + 1);
  grid->insertRow(row);
  const std::pair<const char*, QString> cells[] = {
      {"组成员ID", QString::fromStdString(memberID)},
      {"用户ID", id},
      {"添加", mark},
      {"用户姓名", QString::fromStdString(user->userName)},
      {"所在部门", QString::fromStdString(ctx_.models.departs.GetDepartName(user->departID))},
      {"登录名", QString::fromStdString(user->loginCode)},
      {"签名", QString::fromStdString(user->sign)},
      {"SortIndex", sortIndex},
  };
  for (const auto& [caption, text] : cells) {
    const int c = Column(QString::fromUtf8(caption));
    // Captions missing from the subclass's columns are skipped, such as "添加" for contact groups.
    if (c >= 0) grid->setItem(row, c, new QTableWidgetItem(text));
  }
  UpdateButtons();
  return row;
}

void TfrmMemberSetting::RemoveRow(int row) {
  ui_->sgMembers->removeRow(row);
  UpdateButtons();
}

void TfrmMemberSetting::AddSelected() {
  TzpHeadList* list = famCompany_->List();
  const std::string userID = list->GetSelectedID();
  if (!userID.empty()) AddUser(userID, AddedMark(), NewMemberID());
  // The selected user and the selected group are both added when both are set.
  if (TzpHeadGroup* group = list->GetSelectedGroup()) AddDepart(group->ID());
}

void TfrmMemberSetting::AddDepart(const std::string& departID) {
  // Each user goes through AddUser, so members already in the grid are skipped.
  for (const std::string& userID : famCompany_->DepartUsers(departID))
    AddUser(userID, AddedMark(), NewMemberID());
}

void TfrmMemberSetting::UpdateButtons() {
  const int row = ui_->sgMembers->currentRow();
  // The same rule as the remove handler, so the button is enabled only when a delete would
  // succeed.
  ui_->btnDelete->setEnabled(row >= 0 && CanDelete(row));
}

void TfrmMemberSetting::ShowError(const QString& text) {
  auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
  box->setTextFormat(Qt::PlainText);
  box->setAttribute(Qt::WA_DeleteOnClose);
  // open() returns at once, and the box deletes itself when closed.
  box->open();
}
