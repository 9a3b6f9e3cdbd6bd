#pragma once
// A caption drawn as a link (underlined, link blue, hand cursor) that is a push button underneath:
// reachable by Tab and activated by Space or a screen reader's press action; a dotted frame shows
// only focus that came from the keyboard. The caption is plain text: an '&' shows as itself and
// sets no accelerator. UI thread only.
#include <QPushButton>

class TzpLinkButton : public QPushButton {
  Q_OBJECT

 public:
  explicit TzpLinkButton(const QString& caption = {}, QWidget* parent = nullptr);

  // The shown caption, elided to the button's maximum width; the accessible name and tool tip
  // carry it in full.
  QString Caption() const { return caption_; }
  void SetCaption(const QString& caption);

  // The full caption's size, no taller than its line: it fits where a label would.
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void Elide();
  void ShowFocusFrame(bool show);

  QString caption_;
};
