#pragma once

#include <QKeySequence>
#include <QPoint>
#include <QString>
#include <Qt>

struct _XDisplay;  // Xlib's Display, kept out of this header (its macros clash with Qt's names)

// Input as a user gives it: keys, clicks and drags sent to the X server through its test extension (XTEST),
// so they travel the road a real keyboard and mouse take: the server picks the window under the pointer, the
// window that has the focus gets the key, and Qt's shortcut machinery decides who acts. Every call waits a
// little afterwards so the program can take the event in. Needs DISPLAY to point at the (private) server;
// GUI thread only.
namespace pelmar::scenario {

class XInput {
public:
    XInput();
    ~XInput();
    XInput(const XInput&) = delete;
    XInput& operator=(const XInput&) = delete;

    // False when the display or its test extension is missing (every other call then does nothing).
    bool ok() const { return display_ != nullptr; }

    // Presses and releases one key combination, e.g. QKeySequence("Ctrl+Shift+S") or Qt::Key_PageDown; the
    // modifiers are held around it. Characters that need Shift on the keyboard (+, ?, capitals) get it.
    // False for a key the keyboard map lacks.
    bool key(const QKeySequence& keys);
    // Types `text` character by character (ASCII; "\n" is Return).
    bool type(const QString& text);
    // Moves the pointer to a point of the screen.
    void move_to(QPoint global);
    // A click (press and release) at a point of the screen; `count` 2 is a double click.
    void click(QPoint global, Qt::MouseButton button = Qt::LeftButton, int count = 1);
    // Press at `from`, move in `steps` even steps, release at `to`: a drag with the left button.
    void drag(QPoint from, QPoint to, int steps = 12);
    // Lets the program take in what was sent (processes events for `ms`).
    static void settle(int ms = 60);

private:
    bool key_event(unsigned long keysym, bool press);
    void button(int x_button, bool press);

    ::_XDisplay* display_ = nullptr;
};

}  // namespace pelmar::scenario
