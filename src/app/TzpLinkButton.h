#pragma once
// A caption drawn as a link (underlined, link blue, hand cursor) that is a push button underneath:
// reachable by Tab and activated by Space or a screen reader's press action. The caption is plain
// text: an '&' shows as itself and sets no accelerator. UI thread only.
#include <QPushButton>

class TzpLinkButton : public QPushButton {
  Q_OBJECT

 public:
  explicit TzpLinkButton(const QString& caption = {}, QWidget* parent = nullptr);

  // The shown caption, elided to the button's maximum width; the accessible name and tool tip
  // carry it in full.
  QString Caption() const { return caption_; }
  void SetCaption(const QString& caption);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Elide();

  QString caption_;
};
