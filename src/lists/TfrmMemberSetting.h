#pragma once
// The common part of the team and contact-group dialogs: a name, the organisation as a picker on
// the left, the chosen users in a grid on the right, and the buttons "添加", "全选", "删除",
// "重置", "确定", "取消". The grid's columns are named by their captions; the dialogs add their own.
// Created per use and run modally. UI thread.
#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "lists/ZpListContext.h"

namespace Ui {
class TfrmMemberSetting;
}
class QTableWidget;
class TfamCompany;

class TfrmMemberSetting : public QDialog {
  Q_OBJECT

 public:
  ~TfrmMemberSetting() override;

  QTableWidget* Grid() const;
  TfamCompany* Company() const { return famCompany_; }
  // Adds the user's row unless the user is unknown or already listed; `mark` fills the "添加"
  // column when there is one. Returns the row, or -1.
  int AddUser(const std::string& userID, const QString& mark, const std::string& memberID);
  int RowCount() const;
  // The text of a column (by caption) in a row.
  QString Cell(int row, const QString& column) const;

 protected:
  // `columns` in order; those in `hidden` are not shown.
  TfrmMemberSetting(ZpListContext& ctx, const QString& caption, const QString& nameLabel,
                    const QStringList& columns, const QStringList& hidden);

  QString Name() const;
  void SetName(const std::string& name);
  int Column(const QString& caption) const;
  void RemoveRow(int row);
  void ShowError(const QString& text);
  // "删除" follows the grid's current row.
  void UpdateButtons();

  // The selected row may be deleted.
  virtual bool CanDelete(int row) const = 0;
  virtual void Reset() = 0;
  // "确定": saves; false keeps the dialog open.
  virtual bool Save() = 0;
  // A new member's member-ID column (empty when the dialog has none to give).
  virtual std::string NewMemberID() { return std::string(); }
  // The mark of a user added with the buttons.
  virtual QString AddedMark() const { return QString(); }

  ZpListContext& ctx_;

 private:
  void AddSelected();
  void AddDepart(const std::string& departID);

  std::unique_ptr<Ui::TfrmMemberSetting> ui_;
  TfamCompany* famCompany_;
};
