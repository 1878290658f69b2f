/*
 * Turns Qt keys, characters and screen points into fake X input events. key() and type() translate
 * to a keysym and pass it to key_event(), which finds the key on the keyboard map and adds Shift
 * where the symbol needs it; click() and drag() send motion and button events. They share
 * display_, and while it is null nothing is sent. XSync waits until the server has processed the
 * events, and settle() then lets Qt's event loop run.
 */
#include "tests/scenario/x_input.h"

#include <QTest>

// Xlib last: its macros (Status, None, Bool) would otherwise rewrite Qt's declarations.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace pelmar::scenario {
namespace {

struct NamedKey {
    int qt;
    KeySym x;
};

// Keys whose Qt code is not their character.
constexpr NamedKey kNamedKeys[] = {
    {Qt::Key_Escape, XK_Escape}, {Qt::Key_Tab, XK_Tab},
    {Qt::Key_Backtab, XK_Tab},   {Qt::Key_Backspace, XK_BackSpace},
    {Qt::Key_Return, XK_Return}, {Qt::Key_Enter, XK_KP_Enter},
    {Qt::Key_Insert, XK_Insert}, {Qt::Key_Delete, XK_Delete},
    {Qt::Key_Home, XK_Home},     {Qt::Key_End, XK_End},
    {Qt::Key_Left, XK_Left},     {Qt::Key_Up, XK_Up},
    {Qt::Key_Right, XK_Right},   {Qt::Key_Down, XK_Down},
    {Qt::Key_PageUp, XK_Prior},  {Qt::Key_PageDown, XK_Next},
    {Qt::Key_Space, XK_space},
};

// Looks in the table first, then in contiguous ranges: Key_F5 gives XK_F1 + 4, which is XK_F5. On
// NoSymbol key() returns false before it touches a modifier.
KeySym keysym_of(int qt_key) {
    for (const NamedKey& named : kNamedKeys)
        if (named.qt == qt_key) return named.x;
    if (qt_key >= Qt::Key_F1 && qt_key <= Qt::Key_F35) return XK_F1 + (qt_key - Qt::Key_F1);
    // Qt codes letters as capitals, so this range must be tested before the Latin-1 one: XK_S
    // would make key_event() add Shift and turn Ctrl+S into Ctrl+Shift+S.
    if (qt_key >= Qt::Key_A && qt_key <= Qt::Key_Z) return XK_a + (qt_key - Qt::Key_A);
    // Printable Latin-1: the key code is the character, and so is the keysym.
    if (qt_key >= 0x20 && qt_key <= 0xff) return KeySym(qt_key);
    return NoSymbol;
}

KeySym keysym_of_char(QChar c) {
    if (c == QLatin1Char('\n')) return XK_Return;
    if (c == QLatin1Char('\t')) return XK_Tab;
    if (c.unicode() >= 0x20 && c.unicode() <= 0xff) return KeySym(c.unicode());
    return NoSymbol;
}

}  // namespace

XInput::XInput() {
    Display* display = XOpenDisplay(nullptr);
    int event = 0, error = 0, major = 0, minor = 0;
    // Without XTEST the connection is dropped, so a null display_ stands for both failures and the
    // other methods need one test.
    if (display && !XTestQueryExtension(display, &event, &error, &major, &minor)) {
        XCloseDisplay(display);
        display = nullptr;
    }
    display_ = display;
}

XInput::~XInput() {
    if (display_) XCloseDisplay(display_);
}

void XInput::settle(int ms) {
    QTest::qWait(ms);
}

// Sends one half of a keystroke; press and release must get the same keysym, so that Shift goes
// down before the key and comes up after it. On a US layout '=' is level 0 and '+' level 1 of one
// key, so '+' counts as shifted.
bool XInput::key_event(unsigned long keysym, bool press) {
    if (!display_ || keysym == NoSymbol) return false;
    const KeyCode code = XKeysymToKeycode(display_, keysym);
    if (code == 0) return false;
    // A symbol on the key's second level (shifted) needs Shift held.
    const bool shifted = XkbKeycodeToKeysym(display_, code, 0, 0) != keysym &&
                         XkbKeycodeToKeysym(display_, code, 0, 1) == keysym;
    const KeyCode shift = XKeysymToKeycode(display_, XK_Shift_L);
    if (press && shifted) XTestFakeKeyEvent(display_, shift, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, press ? True : False, CurrentTime);
    if (!press && shifted) XTestFakeKeyEvent(display_, shift, False, CurrentTime);
    XSync(display_, False);
    return true;
}

bool XInput::key(const QKeySequence& keys) {
    if (!display_ || keys.isEmpty()) return false;
    const QKeyCombination combination = keys[0];
    const Qt::KeyboardModifiers mods = combination.keyboardModifiers();
    const KeySym symbol = keysym_of(combination.key());
    if (symbol == NoSymbol) return false;
    QList<KeySym> held;
    if (mods & Qt::ControlModifier) held << XK_Control_L;
    if (mods & Qt::AltModifier) held << XK_Alt_L;
    // Backtab is sent as the Tab key, so Shift is added even when the sequence does not name it.
    if (mods & Qt::ShiftModifier || combination.key() == Qt::Key_Backtab) held << XK_Shift_L;
    if (mods & Qt::MetaModifier) held << XK_Super_L;
    for (KeySym modifier : held) key_event(modifier, true);
    const bool pressed = key_event(symbol, true);
    if (pressed) key_event(symbol, false);
    // Released in reverse order, and also when the key itself was not found, so that no modifier
    // stays down for later input.
    for (auto it = held.crbegin(); it != held.crend(); ++it) key_event(*it, false);
    settle(80);
    return pressed;
}

bool XInput::type(const QString& text) {
    bool all = true;
    for (QChar c : text) {
        const KeySym symbol = keysym_of_char(c);
        if (!key_event(symbol, true)) {
            all = false;
            continue;
        }
        key_event(symbol, false);
        settle(15);
    }
    settle(60);
    return all;
}

void XInput::move_to(QPoint global) {
    if (!display_) return;
    XTestFakeMotionEvent(display_, -1, global.x(), global.y(), CurrentTime);
    XSync(display_, False);
    settle(20);
}

void XInput::button(int x_button, bool press) {
    if (!display_) return;
    XTestFakeButtonEvent(display_, unsigned(x_button), press ? True : False, CurrentTime);
    XSync(display_, False);
}

namespace {
// X numbers the buttons 1 left, 2 middle, 3 right; other Qt buttons fall back to left.
int x_button_of(Qt::MouseButton button) {
    switch (button) {
        case Qt::RightButton:
            return 3;
        case Qt::MiddleButton:
            return 2;
        default:
            return 1;
    }
}
}  // namespace

void XInput::click(QPoint global, Qt::MouseButton which, int count) {
    move_to(global);
    for (int i = 0; i < count; ++i) {
        button(x_button_of(which), true);
        button(x_button_of(which), false);
        settle(count > 1 ? 10 : 30);
    }
    settle(80);
}

void XInput::drag(QPoint from, QPoint to, int steps) {
    if (!display_) return;
    move_to(from);
    button(1, true);
    settle(40);
    // With a count below 1 the loop would not run and the button would come up at `from`.
    steps = std::max(steps, 1);
    for (int i = 1; i <= steps; ++i) {
        // Multiplying before dividing puts the last point exactly on `to`: x from 0 to 100 in 12
        // steps gives 8, 17, 25 and finally 100.
        const QPoint at = from + (to - from) * i / steps;
        XTestFakeMotionEvent(display_, -1, at.x(), at.y(), CurrentTime);
        XSync(display_, False);
        settle(25);
    }
    button(1, false);
    settle(100);
}

}  // namespace pelmar::scenario
