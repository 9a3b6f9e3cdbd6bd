#pragma once
// The face picker "选择表情": every face in fsAll above the logged-in user's most used faces in
// fsMostUsed, rebuilt from the client database each time the window shows. Choosing a face records
// one use of it, hands it to OnFaceChosen and hides the window; so does losing activation or
// Escape, without choosing. Borderless; created with its chat window and destroyed with it. UI
// thread only.
#include <QWidget>
#include <functional>

class QLabel;
class TzpClientData;
class TzpFaceList;
class TzpPanel;

class TfrmSelectFace : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 450;
  static constexpr int kClientHeight = 304;
  static constexpr int kAllHeight = 252;
  static constexpr int kMostUsedHeight = 32;
  static constexpr int kLabelLeft = 6;
  // Faces shown in the most-used row.
  static constexpr int kMostUsedCount = 14;

  // `data` must outlive the window.
  explicit TfrmSelectFace(TzpClientData& data, QWidget* owner = nullptr);

  // Fills fsMostUsed from the client database, most used first; names that are not faces are
  // left out. Runs on every show.
  void LoadMostUsed();

  // Receives the chosen face (the chat window inserts it at its editor's caret). Without it a
  // choice records nothing and the window stays.
  std::function<void(const QString& face)> OnFaceChosen;

  TzpPanel* plClient;
  TzpFaceList* fsAll;
  QLabel* lblUser;
  TzpFaceList* fsMostUsed;

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void FaceChosen(const QString& face);

  TzpClientData& data_;
};
