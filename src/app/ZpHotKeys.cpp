// X11 hot keys: passive grabs of the key with Control+Mod1 (Alt) on the root window, once plain
// and once with each of CapsLock and NumLock, so that the key works whatever those locks are.
// A grab another client holds fails with BadAccess, which the error handler below catches.
#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <cctype>
#include <map>

#include "app/ZpHotKeys.h"

// After Qt: Xlib's macros (None, Bool, KeyPress …) must not meet Qt's headers.
#include <X11/Xlib.h>
#include <xcb/xcb.h>

namespace {

constexpr unsigned kModifiers = ControlMask | Mod1Mask;
constexpr unsigned kLockVariants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
// Modifiers that must not be down besides Control and Alt.
constexpr unsigned kOtherModifiers = ShiftMask | Mod4Mask;

bool g_grabFailed = false;
int CatchGrabError(Display*, XErrorEvent* e) {
  if (e->error_code == BadAccess) g_grabFailed = true;
  return 0;
}

class ZpX11HotKeys : public ZpHotKeys, public QAbstractNativeEventFilter {
 public:
  explicit ZpX11HotKeys(Display* display) : display_(display), root_(DefaultRootWindow(display)) {
    qApp->installNativeEventFilter(this);
  }
  ~ZpX11HotKeys() override {
    qApp->removeNativeEventFilter(this);
    while (!keys_.empty()) Unregister(keys_.begin()->first);
  }

  bool Register(int id, char key) override {
    Unregister(id);
    const KeySym sym = static_cast<KeySym>(std::tolower(static_cast<unsigned char>(key)));
    const KeyCode code = XKeysymToKeycode(display_, sym);
    if (!std::isprint(static_cast<unsigned char>(key)) || code == 0) return false;
    XSync(display_, False);
    g_grabFailed = false;
    XErrorHandler previous = XSetErrorHandler(CatchGrabError);
    for (unsigned locks : kLockVariants)
      XGrabKey(display_, code, kModifiers | locks, root_, True, GrabModeAsync, GrabModeAsync);
    XSync(display_, False);
    XSetErrorHandler(previous);
    if (g_grabFailed) {
      Ungrab(code);
      return false;
    }
    keys_[id] = code;
    return true;
  }

  void Unregister(int id) override {
    auto it = keys_.find(id);
    if (it == keys_.end()) return;
    Ungrab(it->second);
    keys_.erase(it);
  }

  bool Registered(int id) const override { return keys_.count(id) != 0; }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_KEY_PRESS) return false;
    auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
    if (press->root != root_ || press->event != root_) return false;
    if ((press->state & kModifiers) != kModifiers || (press->state & kOtherModifiers)) return false;
    for (const auto& [id, code] : keys_) {
      if (code == press->detail) {
        const int which = id;
        QMetaObject::invokeMethod(
            this, [this, which] { emit Activated(which); }, Qt::QueuedConnection);
        return true;
      }
    }
    return false;
  }

 private:
  void Ungrab(KeyCode code) {
    for (unsigned locks : kLockVariants) XUngrabKey(display_, code, kModifiers | locks, root_);
    XSync(display_, False);
  }

  Display* display_;
  Window root_;
  std::map<int, KeyCode> keys_;
};

// Where there is no X11 desktop: nothing is ever registered.
class ZpNoHotKeys : public ZpHotKeys {
 public:
  bool Register(int, char) override { return false; }
  void Unregister(int) override {}
  bool Registered(int) const override { return false; }
};

}  // namespace

std::unique_ptr<ZpHotKeys> MakeHotKeys() {
  if (auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
    if (Display* display = x11->display()) return std::make_unique<ZpX11HotKeys>(display);
  return std::make_unique<ZpNoHotKeys>();
}
