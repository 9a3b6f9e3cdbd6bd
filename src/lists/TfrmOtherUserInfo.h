#pragma once
// "查看用户资料": the read-only details of another user. One window, created on first use and
// kept until the program ends; it has its own task-bar entry. Closing hides it. UI thread.
#include <QWidget>
#include <memory>
#include <string>

#include "lists/ZpListContext.h"

namespace Ui {
class TfrmOtherUserInfo;
}

class TfrmOtherUserInfo : public QWidget {
  Q_OBJECT

 public:
  // Nothing for an empty ID; an unknown user shows the window as it was; a known one fills the
  // fields first.
  static void ShowUser(ZpListContext& ctx, const std::string& userID);
  // The window, or null before first use.
  static TfrmOtherUserInfo* Instance();
  // Destroys the window (the program ends).
  static void Destroy();

  ~TfrmOtherUserInfo() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  TfrmOtherUserInfo();
  void Fill(ZpListContext& ctx, const std::string& userID);

  std::unique_ptr<Ui::TfrmOtherUserInfo> ui_;
};
