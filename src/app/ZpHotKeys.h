#pragma once
// Global hot keys Ctrl+Alt+<key>: held for this program on the whole desktop, reported by id.
// A key another program holds cannot be registered (a conflict). X11 grabs on the root window
// where the program runs on X11; elsewhere nothing can be registered. UI thread.
#include <QObject>
#include <memory>

class ZpHotKeys : public QObject {
  Q_OBJECT

 public:
  ~ZpHotKeys() override = default;
  // Grabs Ctrl+Alt+key (key: a printable ASCII character; letters in either case) under `id`,
  // replacing what `id` held. False when another program holds it or there is no desktop to grab
  // on; `id` then holds nothing.
  virtual bool Register(int id, char key) = 0;
  virtual void Unregister(int id) = 0;
  virtual bool Registered(int id) const = 0;

 signals:
  void Activated(int id);
};

// The implementation for the platform the program runs on.
std::unique_ptr<ZpHotKeys> MakeHotKeys();
