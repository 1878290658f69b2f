#pragma once

// The real-window scenario harness: the program as a user meets it, driven from outside.
//
// A Scenario builds exactly what the program builds (app::ProgramComposition: every handler, source, the main
// window and its wiring) on a private Xvfb, in fresh per-user folders, shows the window and sends input
// through the X server (XInput: keys with modifiers, clicks, drags). Results are checked from outside: the
// clipboard (clipboard_text), the screen's pixels (screen_shot, wait_region_changes), saved files (pdf_text,
// and test::QpdfJson from tests/bridge/qpdf_json.h). The only stand-in is the prompts seam: choosers and
// message boxes are answered from prompts()'s queues (files, answers, texts) and recorded (asked, messages).
//
// Writing a row (one behaviour, checked from outside), in tests/scenario/test_window_scenario.cpp or in a new
// file tests/scenario/rows_<topic>.cpp (every rows_*.cpp joins the same table; nothing else to register):
//
//     PELMAR_SCENARIO_ROW(failedOpenSaysWhyInTheStatusBar) {
//         const QImage before = scenario::screen_shot();
//         s.prompts().files.enqueue(s.path("missing.pdf"));          // the chooser's answer
//         QVERIFY(s.input().key(QKeySequence("Ctrl+O")));            // typed through the X server
//         QVERIFY(scenario::wait_region_changes(before, Scenario::global_rect(s.window().status_bar())) > 0);
//     }
//
// Other helpers: s.open(pdf) (Ctrl+O and wait for the painted page), s.make_document(name, page_texts),
// s.choose({"Edit", "Copy"}) (clicks through the menu bar), s.click_toolbar(action), s.on_page(pdf_point)
// (screen point on the current page), s.input().drag(from, to), scenario::clipboard_text(),
// scenario::pdf_text(saved_pdf), test::QpdfJson(saved_pdf).annotations(0), s.restart().
//
// `s` is the row's Scenario, started at 1280x800 before the row runs; QVERIFY/QCOMPARE work in the row body.
// Another test executable can use the harness on its own: link pelmar_scenario_support, build it with
// pelmar_add_scenario_test (tests/scenario/CMakeLists.txt) and end the file with
// PELMAR_SCENARIO_MAIN(TestClass), then make a `pelmar::scenario::Scenario s; s.start();` in each test
// function.
#include <QKeySequence>
#include <QList>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "tests/menu/menu_rig.h"
#include "tests/scenario/outside_checks.h"
#include "tests/scenario/x_input.h"
#include "tests/support/test_env.h"

class QAction;
class QWidget;

namespace pelmar {
namespace app {
class ProgramComposition;
}
namespace ui {
class MainWindow;
namespace viewer {
class ViewerWidget;
}
}  // namespace ui
}  // namespace pelmar

namespace pelmar::scenario {

class Scenario {
public:
    // Fresh HOME and XDG folders, a scratch folder and the scripted prompts; the program is not built yet.
    Scenario();
    // Closes the window as a user's quit would not: the program is destroyed without its close questions.
    ~Scenario();
    Scenario(const Scenario&) = delete;
    Scenario& operator=(const Scenario&) = delete;

    // Builds the program, shows its window at the top-left corner of the screen with `size` and waits until
    // it is exposed and active. False when the window never became active.
    bool start(QSize size = QSize(1280, 800));
    // Closes the window as the user would (close questions answered from prompts(), settings saved), takes
    // the program down and starts it again on the same folders: "after a restart". False when the window
    // refused to close or did not come back.
    bool restart();
    // Resizes the shown window and waits for the new size.
    bool resize(QSize size);

    app::ProgramComposition& program() const { return *program_; }
    ui::MainWindow& window() const;
    // The active tab's viewer, or null.
    ui::viewer::ViewerWidget* viewer() const;
    test::FakePrompts& prompts() { return prompts_; }
    XInput& input() { return input_; }
    const test::TempXdg& folders() const { return xdg_; }

    // A scratch folder for fixtures and saved files, removed with the scenario.
    QString folder() const { return scratch_.path(); }
    QString path(const QString& name) const { return scratch_.filePath(name); }
    // Writes `name` into the scratch folder: one Letter page per entry, each a Helvetica line at (72, 700).
    // Returns the path, or an empty string when the fixture could not be made.
    QString make_document(const QString& name, const QStringList& page_texts) const;
    // Highlights the line make_document writes on the page in view: the line selected with the Select tool,
    // then Tools › Markup › Highlight. True once the window says the document is modified.
    bool highlight_the_line();

    // Opens `pdf` as a user does: Ctrl+O, the chooser answered with the path, and waits until the active
    // viewer shows it with its page images painted. False (with a warning saying which step) otherwise.
    bool open(const QString& pdf);
    // Saves the active document as a user does (Ctrl+S) and waits until the file at `pdf` changes (its time or
    // size); false when it does not within the wait.
    bool save_with_keys(const QString& pdf);
    // Waits until `condition` holds (the event loop turns meanwhile). The default allows for a sanitizer
    // build on a loaded two-core machine; a condition that holds ends the wait at once.
    static bool wait(const std::function<bool()>& condition, int timeout_ms = 30000);
    // Runs `act` once, from the event loop, as soon as `ready` holds (checked every 50 ms, for at most
    // `timeout_ms`). For a modal dialog or a pop-up menu that a key or click is about to open: their own event
    // loop runs while the code that typed the key waits underneath, so only the event loop can reach them.
    static void when(std::function<bool()> ready, std::function<void()> act, int timeout_ms = 10000);

    // Screen geometry for input and pixel checks.
    static QRect global_rect(const QWidget* widget);
    static QPoint centre_of(const QWidget* widget) { return global_rect(widget).center(); }
    // Waits until `widget` stays where it is on screen for 200 ms and is what lies under its centre. A window
    // manager places a new window after it is shown and active, and the window lays itself out again in its
    // new place: a click sent before then lands where the widget no longer is.
    static bool wait_in_place(const QWidget* widget, int timeout_ms = 30000);
    // The screen point of a PDF point (points, y up) on the active viewer's current page.
    QPoint on_page(QPointF pdf_point) const;
    // The screen rectangle of the page area (the active viewer's viewport).
    QRect page_area() const;

    // Clicks through the menu bar: {"File", "Save As..."} or {"View", "Show/Hide", "Sidebar"} (texts without
    // their '&' and without a trailing shortcut). False (with a warning) when an entry is missing or
    // disabled.
    bool choose(const QStringList& menu_path);
    // The menu entry at `menu_path` without clicking it, or null.
    QAction* menu_action(const QStringList& menu_path) const;
    // Clicks the visible toolbar button that shows `action`; false when no toolbar shows it.
    bool click_toolbar(QAction* action);
    // Right-clicks `pdf_point` on the current page and clicks `entry` (text without '&') in the menu that
    // opens; false when no menu opens or it has no such enabled entry.
    bool choose_from_context_menu(QPointF pdf_point, const QString& entry);
    // The same for a right-click at `screen_point` (a thumbnail, a list entry).
    bool choose_from_menu_at(QPoint screen_point, const QString& entry);

private:
    test::TempXdg xdg_;
    QTemporaryDir scratch_;
    test::FakePrompts prompts_;
    XInput input_;
    std::unique_ptr<app::ProgramComposition> program_;
    QSize size_;
};

// One behaviour of the scenario table: a name and the body that drives and checks it.
using RowBody = void (*)(Scenario& s);
struct Row {
    const char* name;
    RowBody body;
};
// Every registered row, in name order.
QList<Row> rows();
// Adds a row at static initialisation (use PELMAR_SCENARIO_ROW).
struct RowRegistrar {
    RowRegistrar(const char* name, RowBody body);
};

// Starts a private Xvfb, makes the QApplication as the program configures it and runs `test`'s Qt Test
// functions. Returns 77 (a ctest skip) without Xvfb or without the outside checkers (xclip, pdftotext, qpdf).
int run_scenario_tests(int argc, char** argv, const std::function<QObject*()>& make_test);

}  // namespace pelmar::scenario

#define PELMAR_SCENARIO_ROW(row_name)                                                       \
    static void row_name(pelmar::scenario::Scenario& s);                                    \
    static const pelmar::scenario::RowRegistrar row_name##_registrar(#row_name, &row_name); \
    static void row_name([[maybe_unused]] pelmar::scenario::Scenario& s)

#define PELMAR_SCENARIO_MAIN(TestClass)                                                        \
    int main(int argc, char** argv) {                                                          \
        return pelmar::scenario::run_scenario_tests(argc, argv, [] { return new TestClass; }); \
    }
