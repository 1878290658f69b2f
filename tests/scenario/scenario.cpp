/*
 * Drives the whole program as a user would, with real key presses and clicks, for the rows that
 * test it from outside. A run first checks for the needed programs, then sets up a private X
 * server, a window manager and the application, and hands control to the test object. A scenario
 * must be started before its window is used; its methods then send input and poll for the visible
 * result before they report success. Rows register themselves in one shared list, which is read
 * back sorted by name.
 */
#include "tests/scenario/scenario.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTimer>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QToolBar>
#include <algorithm>
#include <memory>
#include <cstdio>

#include "app/composition.h"
#include "tests/support/fixture_pdf.h"
#include "tests/scenario/window_manager.h"
#include "tests/support/xvfb_server.h"
#include "ui/main_window/main_window.h"
#include "ui/statusbar/status_bar.h"
#include "ui/toolbar/mode_toolbars.h"
#include "ui/viewer/text_cursor.h"
#include "ui/viewer/viewer_interaction.h"
#include "ui/viewer/viewer_tools.h"
#include "ui/viewer/viewer_widget.h"

namespace pelmar::scenario {
namespace {

// The list is a local static, so it is built on first use. A registrar that runs during static
// initialisation in another translation unit thus finds it ready, whatever the order of the units.
QList<Row>& registry() {
    static QList<Row> all;
    return all;
}

// A menu entry's text as the user reads it: without the mnemonic '&', without a tab and what follows, with
// the ellipsis character written as three dots.
QString plain_text(const QAction* action) {
    QString text = action->text();
    // Without a tab indexOf gives -1, and left(-1) keeps the whole text. For example "&Print…"
    // followed by a tab and "Ctrl+P" ends as "Print...".
    text = text.left(text.indexOf(QLatin1Char('\t')));
    text.remove(QLatin1Char('&'));
    text.replace(QChar(0x2026), QStringLiteral("..."));
    return text.trimmed();
}

// The match is exact and case-sensitive, and the first entry with that text wins.
QAction* find_entry(const QList<QAction*>& actions, const QString& text) {
    for (QAction* action : actions)
        if (!action->isSeparator() && plain_text(action) == text) return action;
    return nullptr;
}

}  // namespace

Scenario::Scenario() = default;

Scenario::~Scenario() {
    // The destructor's body runs before the members are destroyed, so the program is gone while
    // the prompts and the input still exist.
    program_.reset();
}

// Needs a running program: the pointer is not checked here, unlike in viewer(), which gives null
// before start().
ui::MainWindow& Scenario::window() const {
    return program_->window();
}

ui::viewer::ViewerWidget* Scenario::viewer() const {
    return program_ ? program_->window().viewer() : nullptr;
}

// The size is kept so that restart() can bring the window back with it. On failure the program
// stays alive and false is returned.
bool Scenario::start(QSize size) {
    size_ = size;
    program_ = std::make_unique<app::ProgramComposition>();
    ui::MainWindow& w = window();
    w.setGeometry(QRect(QPoint(0, 0), size));
    w.show();
    w.activateWindow();
    // Typed keys go to the active window, so being exposed on the screen is not enough.
    if (!QTest::qWaitForWindowExposed(&w) || !QTest::qWaitForWindowActive(&w)) {
        qWarning("[Scenario] the window did not become active");
        return false;
    }
    // The window finishes its first show on the next turn of the event loop (toolbars, docks).
    XInput::settle(200);
    return true;
}

bool Scenario::restart() {
    if (!program_) return start(size_);
    // close() returns false when the window ignores the close event, for instance over unsaved
    // changes; the old program then goes on running.
    if (!window().close()) {
        qWarning("[Scenario] the window refused to close");
        return false;
    }
    // The old program must be gone before start(): assigning a new one there would build the
    // second while the first still lived.
    program_.reset();
    XInput::settle(100);
    return start(size_);
}

bool Scenario::resize(QSize size) {
    size_ = size;
    window().resize(size);
    // The window manager has its say in a resize, so the new size is waited for and not assumed.
    return wait([&] { return window().size() == size; });
}

QString Scenario::make_document(const QString& name, const QStringList& page_texts) const {
    const QString file = path(name);
    QString error;
    if (!test::make_text_pdf(file, page_texts, &error)) {
        qWarning("[Scenario] fixture %s: %s", qPrintable(name), qPrintable(error));
        return {};
    }
    return file;
}

// Events are processed between the checks, so the condition may depend on timers, queued signals
// or repaints. It is called many times and should bear that.
bool Scenario::wait(const std::function<bool()>& condition, int timeout_ms) {
    return QTest::qWaitFor(condition, timeout_ms);
}

// Returns at once and checks every 50 ms from the event loop, so a caller can arrange an action
// for a moment when it is itself blocked, as in a dialog. If the time runs out first, the action
// is dropped without a message. Whatever the two functions capture by reference must live until
// then.
void Scenario::when(std::function<bool()> ready, std::function<void()> act, int timeout_ms) {
    auto* timer = new QTimer(qApp);
    timer->setInterval(50);
    auto deadline = std::make_shared<QDeadlineTimer>(timeout_ms);
    QObject::connect(timer, &QTimer::timeout, timer,
                     [timer, deadline, ready = std::move(ready), act = std::move(act)] {
                         const bool now = ready();
                         if (!now && !deadline->hasExpired()) return;
                         // Stopped before the action runs: the action may spin an event loop of
                         // its own, in which a live timer would fire again.
                         timer->stop();
                         timer->deleteLater();
                         if (now) act();
                     });
    timer->start();
}

bool Scenario::save_with_keys(const QString& pdf) {
    // Both time and size are taken before the key is typed, and a change in either counts as the
    // save. The path must be the one that Ctrl+S writes to.
    const QDateTime before = QFileInfo(pdf).lastModified();
    const qint64 size = QFileInfo(pdf).size();
    QThread::msleep(20);  // a file written within the same clock tick would keep its time
    if (!input().key(QKeySequence(QStringLiteral("Ctrl+S")))) return false;
    // The saved file lands whole, already without what the user deleted and the engine's drawing marks: it
    // is as saved from the moment it is there.
    return wait([&] {
        // Made anew on each check, because a QFileInfo caches what it has read.
        const QFileInfo now(pdf);
        return now.lastModified() != before || now.size() != size;
    });
}

// How long an open and its first page may take: far above the need, for a 1,151-page book opened under the
// sanitizers while the rest of the suite runs beside it.
constexpr int kOpenCeilingMs = 60000;

// Succeeds in two stages, each with its own ceiling: the viewer reports this very path as loaded,
// then more than 2000 nearly white pixels, about a 45 by 45 square, show in the page area. The
// path is compared as text, so it must be spelled as the viewer gives it.
bool Scenario::open(const QString& pdf) {
    // Queued before the key is typed, so that the answer is there when the file chooser asks for
    // it.
    prompts_.files.enqueue(pdf);
    if (!input_.key(QKeySequence(QStringLiteral("Ctrl+O")))) {
        qWarning("[Scenario] Ctrl+O could not be typed");
        return false;
    }
    const bool shown = wait(
        [&] {
            ui::viewer::ViewerWidget* v = viewer();
            return v && v->has_document() && !v->is_loading() && v->document_path() == pdf;
        },
        kOpenCeilingMs);
    if (!shown) {
        qWarning("[Scenario] %s did not open (chooser asked: %s)", qPrintable(pdf),
                 qPrintable(prompts_.asked.join(QStringLiteral(", "))));
        return false;
    }
    // The paper shows once the first page image arrives from the background render.
    const bool painted =
        wait([&] { return pixels_near(screen_shot(), page_area(), 0xFFFFFF, 8) > 2000; }, kOpenCeilingMs);
    if (!painted) qWarning("[Scenario] %s opened but no page was painted", qPrintable(pdf));
    return painted;
}

QRect Scenario::global_rect(const QWidget* widget) {
    if (!widget) return {};
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

// Waits until a click at the widget's centre would reach it: it has kept its place for 200 ms and
// nothing covers that point. A move restarts the count, so a widget that shifts after 150 ms is
// accepted at about 350 ms at the earliest.
bool Scenario::wait_in_place(const QWidget* widget, int timeout_ms) {
    if (!widget) return false;
    QRect last = global_rect(widget);
    QElapsedTimer still;
    still.start();
    return wait(
        [&] {
            const QRect now = global_rect(widget);
            if (now != last) {
                last = now;
                still.restart();
                return false;
            }
            // The widget found may be a child of the wanted one, which counts too. A popup lying
            // over the centre keeps the wait going.
            const QWidget* under = QApplication::widgetAt(now.center());
            return still.elapsed() >= 200 && under && (under == widget || widget->isAncestorOf(under));
        },
        timeout_ms);
}

QPoint Scenario::on_page(QPointF pdf_point) const {
    ui::viewer::ViewerWidget* v = viewer();
    if (!v) return {};
    return v->viewport()->mapToGlobal(v->pdf_to_widget(pdf_point).toPoint());
}

QRect Scenario::page_area() const {
    ui::viewer::ViewerWidget* v = viewer();
    return v ? global_rect(v->viewport()) : QRect();
}

// Looks the entry up without opening a menu, so disabled entries are found as well. A path that
// goes on past a leaf meets an empty level and gives null.
QAction* Scenario::menu_action(const QStringList& menu_path) const {
    if (menu_path.isEmpty() || !program_) return nullptr;
    QList<QAction*> level = window().menuBar()->actions();
    QAction* entry = nullptr;
    for (const QString& text : menu_path) {
        entry = find_entry(level, text);
        if (!entry) return nullptr;
        level = entry->menu() ? entry->menu()->actions() : QList<QAction*>();
    }
    return entry;
}

// Walks the path with real clicks, waiting for each menu to show before its entries are located.
// True means that the last entry was clicked, not that its command has finished.
bool Scenario::choose(const QStringList& menu_path) {
    if (menu_path.isEmpty()) return false;
    QMenuBar* bar = window().menuBar();
    QAction* top = find_entry(bar->actions(), menu_path.first());
    if (!top || !top->menu()) {
        qWarning("[Scenario] no menu %s", qPrintable(menu_path.first()));
        return false;
    }
    input_.click(bar->mapToGlobal(bar->actionGeometry(top).center()));
    QMenu* open_menu = top->menu();
    if (!wait([&] { return open_menu->isVisible(); })) {
        qWarning("[Scenario] menu %s did not open", qPrintable(menu_path.first()));
        return false;
    }
    for (int i = 1; i < menu_path.size(); ++i) {
        QAction* entry = find_entry(open_menu->actions(), menu_path.at(i));
        if (!entry || !entry->isEnabled() || !entry->isVisible()) {
            qWarning("[Scenario] %s: entry %s is %s", qPrintable(menu_path.join(QStringLiteral(" > "))),
                     qPrintable(menu_path.at(i)), entry ? "disabled" : "missing");
            // Each Escape closes one popup level; a menu left open would catch the input that
            // follows.
            input_.key(QKeySequence(Qt::Key_Escape));
            input_.key(QKeySequence(Qt::Key_Escape));
            return false;
        }
        // Read before the click: a leaf's action may be gone after it (a recent-files menu is built anew by
        // the open it starts).
        QMenu* submenu = entry->menu();
        input_.click(open_menu->mapToGlobal(open_menu->actionGeometry(entry).center()));
        if (submenu) {
            open_menu = submenu;
            if (!wait([&] { return open_menu->isVisible(); })) {
                qWarning("[Scenario] submenu %s did not open", qPrintable(menu_path.at(i)));
                return false;
            }
        }
    }
    XInput::settle(100);
    return true;
}

bool Scenario::choose_from_context_menu(QPointF pdf_point, const QString& entry) {
    return choose_from_menu_at(on_page(pdf_point), entry);
}

// The timer looks for the popup every 200 ms and ends in one of three ways: the entry is clicked,
// the menu lacks it and is closed, or no menu has appeared by the 26th look, after about 5
// seconds. Only the first gives true.
bool Scenario::choose_from_menu_at(QPoint screen_point, const QString& entry) {
    // The menu runs its own event loop inside the right click: its entry is clicked from a timer meanwhile.
    bool chosen = false;
    int tries = 0;
    QTimer poll;
    poll.setInterval(200);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) {
            if (++tries > 25) poll.stop();
            return;
        }
        poll.stop();
        for (QAction* a : menu->actions()) {
            // Only the mnemonic mark is dropped here, so the entry must be given with its ellipsis
            // character as it stands in the menu, unlike in choose().
            if (a->text().remove('&') != entry || !a->isEnabled()) continue;
            chosen = true;
            input_.click(menu->mapToGlobal(menu->actionGeometry(a).center()));
            return;
        }
        // Closing the menu ends its event loop; otherwise the right click below would not return.
        menu->close();
    });
    poll.start();
    input_.click(screen_point, Qt::RightButton);
    // The timer's lambda refers to locals of this method, and its stopping marks the outcome as
    // settled.
    wait([&] { return !poll.isActive(); });
    return chosen;
}

// Needs an open, unmodified document with text at a height of about 703 points. Each step waits
// for the one before: the selection must exist before the menu command, and the modified mark then
// shows that the highlight was made.
bool Scenario::highlight_the_line() {
    if (!click_toolbar(window().mode_toolbar()->select_action)) return false;
    input().drag(on_page(QPointF(73, 703)), on_page(QPointF(590, 703)), 20);
    if (!wait([&] { return viewer()->tools().interaction().cursor().has_selection(); })) return false;
    if (!choose({QStringLiteral("Tools"), QStringLiteral("Markup"), QStringLiteral("Highlight")})) return false;
    return wait([&] { return window().isWindowModified(); });
}

// Tries the visible toolbars that hold the action in turn, passing over one whose button cannot be
// brought into sight. A disabled button ends the search at once.
bool Scenario::click_toolbar(QAction* action) {
    if (!action) return false;
    for (QToolBar* bar : window().findChildren<QToolBar*>()) {
        if (!bar->isVisible() || !bar->actions().contains(action)) continue;
        QWidget* button = bar->widgetForAction(action);
        if (!button) continue;
        // A button that does not fit sits behind the toolbar's overflow arrow, as the user finds it.
        if (!button->isVisible()) {
            auto* more = bar->findChild<QAbstractButton*>(QStringLiteral("qt_toolbar_ext_button"));
            if (!more || !more->isVisible()) continue;
            input_.click(centre_of(more));
            if (!wait([&] { return button->isVisible(); }, 2000)) continue;
        }
        if (!button->isEnabled()) {
            qWarning("[Scenario] the toolbar button %s is disabled", qPrintable(plain_text(action)));
            return false;
        }
        input_.click(centre_of(button));
        return true;
    }
    qWarning("[Scenario] no visible toolbar button for %s", qPrintable(plain_text(action)));
    return false;
}

QList<Row> rows() {
    QList<Row> sorted = registry();
    // Registration order follows static initialisation across files, which the language leaves
    // open; sorting a copy by name gives the same order each time.
    std::sort(sorted.begin(), sorted.end(),
              [](const Row& a, const Row& b) { return qstrcmp(a.name, b.name) < 0; });
    return sorted;
}

RowRegistrar::RowRegistrar(const char* name, RowBody body) {
    registry().append(Row{name, body});
}

int run_scenario_tests(int argc, char** argv, const std::function<QObject*()>& make_test) {
    constexpr int kSkip = 77;
    const QStringList missing = missing_check_programs();
    if (!missing.isEmpty()) {
        std::printf("SKIP: the outside checks need %s\n", qPrintable(missing.join(QStringLiteral(", "))));
        return kSkip;
    }
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (openbox.isEmpty()) {
        std::printf("SKIP: openbox is not installed; the window needs a real window manager for focus, "
                    "activation and full screen (apt-get install openbox)\n");
        return kSkip;
    }
    // The order inside matters: QApplication connects to the display when constructed, so the
    // server and the window manager must be up first. The test object is made after the
    // application and destroyed before it, which is why a maker function is passed in rather than
    // a finished object.
    return test::run_on_private_x_server([&] {
        PrivateWindowManager manager;
        QString error;
        if (!manager.start(openbox, &error)) {
            std::printf("FAIL: the window manager did not start: %s\n", qPrintable(error));
            return 1;
        }
        QApplication application(argc, argv);
        app::configure_application(application);
        std::unique_ptr<QObject> test(make_test());
        return QTest::qExec(test.get(), argc, argv);
    });
}

}  // namespace pelmar::scenario
