/*
 * Runs the main window as a user would, with keys, menu commands and files opened as from the
 * command line, and checks the result in the tab manager, the shared UI state and the widgets.
 * WindowRig supplies the window with its router, state and services; a new one is built for each
 * test that uses it. Documents load through the event loop, so checks that depend on a load poll
 * with the QTRY macros, while plain QCOMPARE marks what must hold at once. Tab ids and tab bar
 * positions are different numbers: ids start at 1 and stay with a tab, positions start at 0 and
 * shift. The sample PDFs are made once and shared, so a test that saves makes its own copy.
 */
#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include "app/debug/debug_console.h"
#include "app/settings.h"
#include "brain/tagging/tagging_brain.h"
#include "ui/tagging/tag_sidebar.h"
#include "tests/support/event_count.h"
#include "tests/support/fixture_pdf.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_env.h"
#include "ui/main_window/tab_manager.h"
#include "ui/main_window/unsaved_changes_prompt.h"
#include "ui/statusbar/status_bar.h"
#include "ui/viewer/viewer_widget.h"
#include "window_rig.h"

using pelmar::TabState;
using pelmar::test::WindowRig;
using pelmar::ui::main_window::TabManager;
using pelmar::ui::main_window::UnsavedChoice;

namespace {

// A tab bridge that writes into a shared log when it is destroyed.
class TracingBridge : public pelmar::PdfiumBridge {
public:
    explicit TracingBridge(QStringList* log) : log_(log) {}
    // A derived destructor's body runs before the base class is torn down, so the entry marks the
    // start of the bridge's destruction.
    ~TracingBridge() override { log_->append(QStringLiteral("bridge")); }

private:
    // Not owned. The tests declare the log before the rig, so it is destroyed after the rig and
    // its window.
    QStringList* log_;
};

// The process's resident set size.
qint64 resident_bytes() {
    // The second field of statm is the resident size in pages, and a page is taken as 4096 bytes:
    // 5000 pages give 20,480,000 bytes. The result is -1 when the file cannot be opened or has
    // fewer than two fields.
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * 4096 : -1;
}

// Goes from the id to the tab's viewer and from there to its position, because positions change
// when tabs are moved or closed. Gives an empty string when no tab has that id.
QString tab_text(WindowRig& rig, int tab_id) {
    TabState* tab = rig.window().tab_manager()->find_tab(tab_id);
    return tab ? rig.window().tab_widget()->tabText(rig.window().tab_widget()->indexOf(tab->viewer))
               : QString();
}

}  // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this once before the other slots and runs none of them if it fails, so they can
    // rely on both sample files being there.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        for (const char* name : {"three.pdf", "other.pdf"})
            QVERIFY(pelmar::test::make_numbered_pdf(dir_.filePath(name), 3));
    }

    // Every icon the window asks for while it builds its menus, toolbars, docks and status bar exists: the
    // names come from the code that asks, so an icon newly used is checked too.
    void everyIconTheWindowAsksForExists() {
        // The capture has to start before the rig is built, because the icons are asked for while
        // the window is constructed.
        pelmar::test::LogCapture log;
        WindowRig rig;
        // Guards against an empty pass: a window that built no actions would ask for few icons and
        // report none missing.
        QVERIFY(!rig.window().findChildren<QAction*>().isEmpty());
        QStringList missing;
        for (const pelmar::test::LogEntry& entry : log.entries())
            if (entry.message.contains(QStringLiteral("no icon named"))) missing << entry.message;
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral("; "))));
    }

    void freshStartShowsOneEmptyTab() {
        WindowRig rig;
        auto& w = rig.window();
        QCOMPARE(w.windowTitle(), QString("Pelmar PDF Editor — "));
        QCOMPARE(w.tab_manager()->tab_ids(), QList<int>{1});
        QCOMPARE(w.tab_widget()->count(), 1);
        // The window is not shown in this test, so isVisible would be false for every widget.
        // isVisibleTo(&w) tells whether the widget would appear once the window does.
        QVERIFY(!w.tab_widget()->tabBar()->isVisibleTo(&w));
        QVERIFY(!w.tab_widget()->tabsClosable());
        QCOMPARE(tab_text(rig, 1), QString("Untitled 1"));
        QCOMPARE(w.status_bar()->file_name_text(), QString("No document"));
        QCOMPARE(w.status_bar()->page_text(), QString("Page 0 / 0"));
        QCOMPARE(w.status_bar()->zoom_text(), QString("100%"));
        QVERIFY(!w.progress_bar()->isVisibleTo(&w));
        QVERIFY(!w.progress_label()->isVisibleTo(&w));
        QCOMPARE(rig.state().active_tab(), 1);
        QCOMPARE(w.property("active_tab_id").toInt(), 1);
        // Even an empty tab has its bridge registered under its id from the start.
        QVERIFY(pelmar::BridgeManager::instance().get_by_tab(1));
        QVERIFY(w.viewer());
        QCOMPARE(w.viewer()->tab_id(), 1);
        QCOMPARE(w.minimumSize(), QSize(800, 600));
        QVERIFY(!w.windowIcon().isNull());
        // The logo's bitmaps, at the sizes the X server is given.
        const QList<QSize> sizes{{16, 16}, {32, 32}, {64, 64}, {128, 128}};
        QCOMPARE(w.windowIcon().availableSizes(), sizes);
        // QImage equality also compares the pixel format, so both sides are converted to the same
        // one first.
        const QImage logo =
            QImage(QStringLiteral(":/icons/pelmar_32.png")).convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(w.windowIcon().pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32), logo);
    }

    void openFromCommandLineShowsTheDocument() {
        WindowRig rig;
        auto& w = rig.window();
        const QString path = dir_.filePath("three.pdf");
        rig.open_from_cli(path);
        // The page count arrives only after the load has run through the event loop, so this
        // polls. The checks after it rely on the load having got that far.
        QTRY_COMPARE(w.status_bar()->page_text(), QString("Page 1 / 3"));
        QCOMPARE(w.status_bar()->file_name_text(), QString("three.pdf"));
        QCOMPARE(w.tab_manager()->tab_count(), 1);  // the empty first tab took it
        QCOMPARE(tab_text(rig, 1), QString("three.pdf"));
        QCOMPARE(w.tab_widget()->tabToolTip(0), path);
        QVERIFY(w.tab_manager()->find_tab(1)->document_open);
        // The result is a tab id, 1 here, although the tab sits at position 0. With no match it is
        // -1.
        QCOMPARE(w.find_tab_with_file(path), 1);
        QVERIFY(w.viewer()->has_document());
    }

    void secondFileOpensInNewTabAndSameFileSwitchesBack() {
        WindowRig rig;
        auto& w = rig.window();
        rig.open_from_cli(dir_.filePath("three.pdf"));
        // Tab 1 already has a file, so this one cannot reuse it and goes into a new tab. With two
        // tabs the bar and the close buttons appear.
        rig.open_from_cli(dir_.filePath("other.pdf"));
        QCOMPARE(w.tab_manager()->tab_ids(), (QList<int>{1, 2}));
        QCOMPARE(w.tab_manager()->active_tab_id(), 2);
        QCOMPARE(tab_text(rig, 2), QString("other.pdf"));
        QVERIFY(w.tab_widget()->tabBar()->isVisibleTo(&w));
        QVERIFY(w.tab_widget()->tabsClosable());
        QCOMPARE(rig.state().active_tab(), 2);
        QTRY_COMPARE(w.status_bar()->file_name_text(), QString("other.pdf"));

        // A file that is already open is found by its path and its tab is activated, so the count
        // stays at 2 and nothing is loaded twice.
        rig.open_from_cli(dir_.filePath("three.pdf"));
        QCOMPARE(w.tab_manager()->tab_count(), 2);
        QCOMPARE(w.tab_manager()->active_tab_id(), 1);
        QCOMPARE(rig.state().active_tab(), 1);
        QCOMPARE(w.status_bar()->file_name_text(), QString("three.pdf"));
        QCOMPARE(w.status_bar()->page_text(), QString("Page 1 / 3"));
    }

    void ctrlTMakesTabsAndIdsAreNeverReused() {
        WindowRig rig;
        auto& w = rig.window();
        // Ctrl+T is File › New Tab's key: it acts in the active window, as a user's key does.
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTest::keyClick(&w, Qt::Key_T, Qt::ControlModifier);
        QCOMPARE(w.tab_manager()->tab_ids(), (QList<int>{1, 2}));
        QCOMPARE(tab_text(rig, 2), QString("Untitled 2"));
        QVERIFY(w.tab_widget()->tabBar()->isVisibleTo(&w));
        QCOMPARE(w.tab_manager()->active_tab_id(), 2);

        QTest::keyClick(&w, Qt::Key_T, Qt::ControlModifier | Qt::AltModifier);  // not a tab key
        QCOMPARE(w.tab_manager()->tab_count(), 2);

        w.close_current_tab();  // tab 2
        QCOMPARE(w.tab_manager()->tab_ids(), QList<int>{1});
        QVERIFY(!w.tab_widget()->tabBar()->isVisibleTo(&w));
        QVERIFY(!pelmar::BridgeManager::instance().get_by_tab(2));

        // Tab 2 is gone, yet the new tab gets id 3. Bridges and tab state are looked up by id, so
        // a reused number could reach what belonged to the closed tab.
        QTest::keyClick(&w, Qt::Key_T, Qt::ControlModifier);
        QCOMPARE(w.tab_manager()->tab_ids(), (QList<int>{1, 3}));
        QCOMPARE(tab_text(rig, 3), QString("Untitled 3"));
    }

    void tabKeysWrapAround() {
        WindowRig rig;
        auto& w = rig.window();
        // The tab keys are the File menu's: they act in the active window, as a user's keys do.
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.new_tab();
        w.new_tab();
        QCOMPARE(w.tab_manager()->active_tab_id(), 3);
        // Three tabs are open and the third is active, so going forward wraps to 1 and going back
        // from 1 wraps to 3.
        QTest::keyClick(&w, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(w.tab_manager()->active_tab_id(), 1);
        // Shift+Tab reaches an application as Key_Backtab with Shift held, not as Key_Tab, so the
        // shortcut has to match this form.
        QTest::keyClick(&w, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(w.tab_manager()->active_tab_id(), 3);
        QCOMPARE(rig.state().active_tab(), 3);
        QTest::keyClick(&w, Qt::Key_W, Qt::ControlModifier);
        QCOMPARE(w.tab_manager()->tab_ids(), (QList<int>{1, 2}));
    }

    // The page viewer takes key presses for itself; the close key must still reach the window.
    void closeTabKeyClosesTheTabWhereverTheFocusIs() {
        WindowRig rig;
        auto& w = rig.window();
        // The tab keys are the File menu's: they act in the active window, as a user's keys do.
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.new_tab();
        w.new_tab();
        QCOMPARE(w.tab_manager()->tab_count(), 3);
        QWidget* page = w.viewer();
        QVERIFY(page);
        QTest::keyClick(page, Qt::Key_W, Qt::ControlModifier);
        QCOMPARE(w.tab_manager()->tab_ids(), (QList<int>{1, 2}));
        // Takes the viewer's first child widget, or the viewer itself if it has none. The viewer
        // is fetched again because the close above made another tab active.
        QWidget* inner = w.viewer()->findChildren<QWidget*>().value(0, w.viewer());
        QTest::keyClick(inner, Qt::Key_W, Qt::ControlModifier);
        QCOMPARE(w.tab_manager()->tab_ids(), QList<int>{1});
        // The old second key belongs to nothing now.
        QTest::keyClick(page, Qt::Key_W, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(w.tab_manager()->tab_count(), 1);
    }

    // However many tabs there are, the active one is on the visible part of the tab bar.
    void activeTabStaysVisibleWithManyTabs() {
        WindowRig rig;
        auto& w = rig.window();
        w.resize(800, 600);
        w.show();
        for (int i = 0; i < 29; ++i) w.new_tab();
        QTabBar* bar = w.tab_widget()->tabBar();
        // 29 new tabs and the first make 30, so the positions visited are 29, 0, 15 and 29. The
        // long jumps make the bar scroll both ways.
        for (int index : {bar->count() - 1, 0, bar->count() / 2, bar->count() - 1}) {
            w.tab_widget()->setCurrentIndex(index);
            // Polls because the bar may scroll only after the current tab has changed; the message
            // gives the tab's edges and the bar's width.
            QTRY_VERIFY2(bar->rect().contains(bar->tabRect(index)),
                         qPrintable(QStringLiteral("tab %1 at %2..%3 of a bar %4 wide")
                                        .arg(index)
                                        .arg(bar->tabRect(index).left())
                                        .arg(bar->tabRect(index).right())
                                        .arg(bar->width())));
        }
    }

    // What closed tabs held goes back to the system: after closing all but one of many tabs of a large book,
    // the process is about as large as with one tab of it.
    void closedTabsGiveTheirMemoryBack() {
        const QString book = QStringLiteral("/usr/share/doc/c++-annotations/cplusplus.pdf");
        if (!QFile::exists(book)) QSKIP("the book from c++-annotations-pdf is not installed");
#ifdef __SANITIZE_ADDRESS__
        QSKIP("AddressSanitizer keeps freed memory in quarantine: resident size says nothing here");
#endif
        WindowRig rig;
        auto& w = rig.window();
        w.resize(1000, 800);
        w.show();
        qint64 one_tab = 0;
        // The first round uses the tab the window starts with; the other five each add one. The
        // tab id goes into the payload so that the book opens in exactly that tab.
        for (int i = 0; i < 6; ++i) {
            if (i > 0) w.new_tab();
            const int id = w.tab_manager()->active_tab_id();
            rig.router().issue_async(100, 0, QStringLiteral("Cli"),
                                     {{QStringLiteral("path"), book}, {QStringLiteral("tab_id"), id}});
            QTRY_VERIFY(w.viewer() && w.viewer()->has_document());
            // Let the viewer render what it shows, as a user looking at each tab would.
            w.viewer()->grab();
            QTest::qWait(50);
            // The baseline is taken after the first tab has rendered, so it holds the same kind of
            // data as the later tabs.
            if (i == 0) one_tab = resident_bytes();
        }
        const qint64 peak = resident_bytes();
        while (w.tab_manager()->tab_count() > 1) w.close_current_tab();
        // A closed tab whose index build is still on a page keeps its bridge until the build lets go, so the
        // memory comes back shortly after the close rather than within it.
        qint64 after = 0;
        // Each poll first carries out the deferred deletions, then measures; the comma expression
        // yields the comparison. The limit is one and a half times the baseline: with 200 MB for
        // one tab, up to 300 MB passes.
        QTRY_VERIFY_WITH_TIMEOUT((QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete),
                                  after = resident_bytes()) <= one_tab * 3 / 2,
                                 30000);
        // Shifting right by 20 divides by 1,048,576 and so turns bytes into megabytes.
        qInfo("one tab %lld MB, 6 tabs %lld MB, after closing 5: %lld MB", one_tab >> 20, peak >> 20,
              after >> 20);
        QVERIFY2(after <= one_tab * 3 / 2,
                 qPrintable(QStringLiteral("%1 MB after closing, %2 MB with one tab")
                                .arg(after >> 20)
                                .arg(one_tab >> 20)));
    }

    void closingTheWindowClosesTabsInCreationOrder() {
        WindowRig rig;
        auto& w = rig.window();
        w.show();
        w.new_tab();
        w.new_tab();
        w.tab_widget()->tabBar()->moveTab(2, 0);  // bar order 3, 1, 2
        QSignalSpy closed(w.tab_manager(), &TabManager::tab_closed);
        QVERIFY(w.close());
        QCOMPARE(closed.size(), 3);
        // The ids are reported as 1, 2, 3 although the bar shows 3, 1, 2, so closing must not walk
        // the tabs by position.
        QCOMPARE((QList<int>{closed[0][0].toInt(), closed[1][0].toInt(), closed[2][0].toInt()}),
                 (QList<int>{1, 2, 3}));
        QVERIFY(!w.isVisible());
        QCOMPARE(w.tab_manager()->tab_count(), 0);
    }

    void closingTheLastTabClosesTheWindow() {
        WindowRig rig;
        auto& w = rig.window();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // No empty tab takes the place of the last one: closing it leaves none, and the window
        // closes too.
        w.close_current_tab();
        QCOMPARE(w.tab_manager()->tab_count(), 0);
        QVERIFY(!w.isVisible());
    }

    // Percentages are cut off, not rounded: 5 of 12 is 41.67 and shows as 41. Below 25 the bar is
    // red, from 25 orange and from 50 green; the rows 3 of 12 and 6 of 12 sit exactly on the two
    // borders.
    void progressColourFollowsThePercentage_data() {
        QTest::addColumn<int>("done");
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("percent");
        QTest::addColumn<QString>("color");
        QTest::newRow("1 of 12") << 1 << 12 << 8 << "#EF4444";
        QTest::newRow("3 of 12") << 3 << 12 << 25 << "#F97316";
        QTest::newRow("5 of 12") << 5 << 12 << 41 << "#F97316";
        QTest::newRow("6 of 12") << 6 << 12 << 50 << "#22C55E";
        QTest::newRow("12 of 12") << 12 << 12 << 100 << "#22C55E";
    }
    void progressColourFollowsThePercentage() {
        QFETCH(int, done);
        QFETCH(int, total);
        QFETCH(int, percent);
        QFETCH(QString, color);
        WindowRig rig;
        auto& w = rig.window();
        w.on_op_progress("Extract", "page 3", done, total);
        QVERIFY(w.progress_bar()->isVisibleTo(&w));
        QCOMPARE(w.progress_bar()->value(), percent);
        QVERIFY(w.progress_bar()->styleSheet().contains(QStringLiteral("background-color: %1;").arg(color)));
        QCOMPARE(w.progress_label()->text(), QString("[Extract] page 3"));
        // Only the bar takes the band's colour; the label's text stays light grey while an
        // operation runs.
        QVERIFY(w.progress_label()->styleSheet().contains("color: #e0e0e0"));
    }

    void documentOperationProgressReachesTheWindow() {
        WindowRig rig;
        auto& w = rig.window();
        // Emits from the services and does not call the window's slots, so this fails if a
        // connection is missing. Operations report done and total, 1 of 4 giving 25, while an open
        // reports a ready percentage.
        emit rig.document_ops().operation_progress("Extract", "page 1", 1, 4);
        QCOMPARE(w.progress_label()->text(), QString("[Extract] page 1"));
        QCOMPARE(w.progress_bar()->value(), 25);
        emit rig.document_ops().operation_finished("Extract", false);
        QCOMPARE(w.progress_label()->text(), QString("[Extract] Failed"));
        emit rig.documents().open_progress("Opening", 10);
        QCOMPARE(w.progress_label()->text(), QString("Opening"));
        QCOMPARE(w.progress_bar()->value(), 10);
    }

    void progressWithoutTotalShowsNothing() {
        WindowRig rig;
        auto& w = rig.window();
        // With a total of 0 there is no percentage to work out, and dividing by it would be an
        // error, so the report is left undisplayed.
        w.on_op_progress("Merge", "starting", 0, 0);
        QVERIFY(!w.progress_bar()->isVisibleTo(&w));
        QVERIFY(!w.progress_label()->isVisibleTo(&w));
    }

    // A long load reports progress often; the bar and the label are restyled only when their look changes
    // (three colour bands on the way up), and no report paints the window before it returns.
    void progressRestylesOnlyWhenTheColourBandChanges() {
        WindowRig rig;
        auto& w = rig.window();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        struct StyleCount : QObject {
            int changes = 0;
            // Returns false so that the event still reaches the widget: the filter counts and
            // changes nothing.
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::StyleChange) ++changes;
                return false;
            }
        } bar_styles, label_styles;
        // The filters go in after the window is exposed, so styling and painting done for the
        // first display are not counted.
        w.progress_bar()->installEventFilter(&bar_styles);
        w.progress_label()->installEventFilter(&label_styles);
        struct PaintCount : QObject {
            int paints = 0;
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::Paint) ++paints;
                return false;
            }
        } viewer_paints;
        w.viewer()->viewport()->installEventFilter(&viewer_paints);
        // The percentage is i * 100 / 120 in whole numbers: it reaches 25 at i = 30 and 50 at i =
        // 60. 120 reports thus cross two borders, which allows three bar styles and one label
        // style.
        for (int i = 1; i <= 120; ++i) {
            w.on_open_progress(QStringLiteral("Loading %1").arg(i), i * 100 / 120);
            // The event loop does not run between these calls, so a paint counted here would mean
            // that a report repainted the window or processed events itself.
            QCOMPARE(viewer_paints.paints, 0);
        }
        QCOMPARE(w.progress_bar()->value(), 100);
        QVERIFY2(bar_styles.changes <= 3, qPrintable(QString::number(bar_styles.changes)));
        QVERIFY2(label_styles.changes <= 1, qPrintable(QString::number(label_styles.changes)));
        w.viewer()->viewport()->removeEventFilter(&viewer_paints);
    }

    // A load that ends quickly leaves the status bar as it was (the page is on screen already); a long one
    // shows its progress after a moment, then "Ready", then goes. Once the view is complete and the load only
    // reads annotations in the background, its progress shows only when that takes seconds.
    void openProgressShowsOnlyForALongLoad_data() {
        QTest::addColumn<int>("load_ms");
        QTest::addColumn<bool>("background");
        QTest::addColumn<bool>("shown");
        // The rows bracket the two delays. In the foreground progress appears somewhere between 50
        // and 1500 ms; in the background 1500 ms is still too short and 4500 ms is enough.
        QTest::newRow("quick load") << 50 << false << false;
        QTest::newRow("long load") << 1500 << false << true;
        QTest::newRow("annotations read in the background") << 1500 << true << false;
        QTest::newRow("long read in the background") << 4500 << true << true;
    }
    void openProgressShowsOnlyForALongLoad() {
        QFETCH(int, load_ms);
        QFETCH(bool, background);
        QFETCH(bool, shown);
        WindowRig rig;
        auto& w = rig.window();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        bool ever_shown = false;
        QElapsedTimer clock;
        clock.start();
        w.on_open_progress(QStringLiteral("Loading page sizes 20 / 1151…"), 5);
        // The notice comes between two progress reports, so the later report must keep to the
        // longer background delay and not bring the bar up early.
        if (background) w.on_open_in_background();
        w.on_open_progress(QStringLiteral("Loading annotations 20 / 1151…"), 45);
        // Waits in 20 ms slices so that the window's timers can fire, and remembers whether the
        // bar was ever up. A look at the end alone would miss a bar that came and went.
        while (clock.elapsed() < load_ms) {
            QTest::qWait(20);
            ever_shown = ever_shown || w.progress_bar()->isVisible();
        }
        w.on_open_finished(true);
        QCOMPARE(ever_shown, shown);
        // Finishing does not hide a bar that is up: it stays with "Ready" until the hide delay
        // ends. A bar that never came up must not appear now either.
        QCOMPARE(w.progress_bar()->isVisible(), shown);
        QCOMPARE(w.progress_label()->isVisible(), shown);
        if (shown) QCOMPARE(w.progress_label()->text(), QString("Ready"));
        QTRY_VERIFY_WITH_TIMEOUT(!w.progress_bar()->isVisible(), 30000);
        QVERIFY(!w.progress_label()->isVisible());
    }

    // An open that ends before its progress is due shows neither the bar nor its label, so neither is styled
    // for it (a style sheet change re-polishes the widget); a long one shows the bar in the percentage's
    // colour.
    void quickOpenLeavesTheHiddenProgressUnstyled() {
        WindowRig rig;
        auto& w = rig.window();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        pelmar::test::EventCount style_changes(QEvent::StyleChange);
        style_changes.watch(w.progress_bar());
        style_changes.watch(w.progress_label());
        // 5, 30 and 60 fall into the three different colour bands, so styling the hidden bar on
        // each report would show up as style changes.
        for (int percent : {5, 30, 60})
            w.on_open_progress(QStringLiteral("Loading page sizes 20 / 1151…"), percent);
        w.on_open_finished(true);
        QVERIFY(w.progress_bar()->isHidden());
        QVERIFY(w.progress_label()->isHidden());
        QCOMPARE(style_changes.count(), 0);

        w.on_open_progress(QStringLiteral("Loading annotations 20 / 1151…"), 30);
        QTRY_VERIFY_WITH_TIMEOUT(w.progress_bar()->isVisible(), 30000);
        const QImage bar = w.progress_bar()->grab().toImage();
        // The bar fills from the left, so a pixel 6 in from the edge at half height lies in the
        // filled part at 30 percent.
        QCOMPARE(bar.pixelColor(6, bar.height() / 2), QColor(0xF9, 0x73, 0x16));  // orange, under 50 %
        w.on_open_finished(true);
    }

    void failedOpenShowsRedTextOnGreenBarThenHides() {
        WindowRig rig;
        auto& w = rig.window();
        w.on_open_progress("Opening…", 40);
        QCOMPARE(w.progress_bar()->value(), 40);
        // A failed open still fills the bar to 100, and the bar's colour follows that percentage,
        // so it turns green. The label's text and colour are what tell the user that it failed.
        w.on_open_finished(false);
        QCOMPARE(w.progress_label()->text(), QString("Failed"));
        QVERIFY(w.progress_label()->styleSheet().contains("color: #EF4444"));
        QCOMPARE(w.progress_bar()->value(), 100);
        QVERIFY(w.progress_bar()->styleSheet().contains("background-color: #22C55E;"));
        QVERIFY(w.progress_bar()->isVisibleTo(&w));
        QTRY_VERIFY_WITH_TIMEOUT(!w.progress_bar()->isVisibleTo(&w), 30000);
        QVERIFY(!w.progress_label()->isVisibleTo(&w));
    }

    void newProgressCancelsThePendingHide() {
        WindowRig rig;
        auto& w = rig.window();
        w.on_op_finished("Split", true);
        QCOMPARE(w.progress_label()->text(), QString("[Split] Done"));
        QVERIFY(w.progress_label()->styleSheet().contains("color: #22C55E"));
        // The finish above has started the hide delay. If this report did not cancel it, the old
        // timer would take down the display of the new operation.
        w.on_op_progress("Split", "again", 1, 2);
        QTest::qWait(1800);  // longer than the hide delay: the display must still be up
        QVERIFY(w.progress_bar()->isVisibleTo(&w));
        QCOMPARE(w.progress_label()->text(), QString("[Split] again"));
    }

    void modifiedTabAsksBeforeClosing_data() {
        QTest::addColumn<int>("choice");
        QTest::addColumn<bool>("closes");
        // The column is an int because the choice type would have to be registered with Qt's
        // meta-type system to travel in a test table; the slot converts it back.
        QTest::newRow("cancel keeps the tab") << int(UnsavedChoice::Cancel) << false;
        QTest::newRow("discard closes") << int(UnsavedChoice::Discard) << true;
        QTest::newRow("save writes, then closes") << int(UnsavedChoice::Save) << true;
    }
    void modifiedTabAsksBeforeClosing() {
        QFETCH(int, choice);
        QFETCH(bool, closes);
        QTemporaryDir work;
        const QString path = work.filePath("edited.pdf");
        QVERIFY(pelmar::test::make_numbered_pdf(path, 3));
        WindowRig rig;
        auto& w = rig.window();
        rig.open_from_cli(path);
        w.new_tab();  // keeps the window open whatever happens to tab 1
        // The new tab became the active one, and close_current_tab acts on the active tab, so tab
        // 1 has to be brought back first.
        w.tab_manager()->set_active(1);
        pelmar::ui_state::UIStatePatch patch;
        // Marks the tab as modified in the shared state without editing the document; this flag is
        // what makes the close ask.
        patch.modified = true;
        rig.state().update_for_tab(1, patch);

        QStringList asked;
        // Replaces the question to the user with a function, so no dialog blocks the test. It
        // records the file name it is given, which shows which document was asked about.
        w.unsaved_changes_prompt()->set_asker([&](const QString& name) {
            asked << name;
            return UnsavedChoice(choice);
        });
        const QDateTime before = QFileInfo(path).lastModified();
        w.close_current_tab();
        QCOMPARE(asked, QStringList{"edited.pdf"});
        QCOMPARE(w.tab_manager()->find_tab(1) == nullptr, closes);
        if (UnsavedChoice(choice) == UnsavedChoice::Save)
            QVERIFY(QFileInfo(path).lastModified() >= before && QFileInfo(path).size() > 0);

        // An unmodified tab closes without a question.
        asked.clear();
        w.new_tab();
        w.close_current_tab();
        QVERIFY(asked.isEmpty());
    }

    // The modified tab 1 is not the active one here, so the question must come from the tab whose
    // button was pressed. Emitting tabCloseRequested with its position is what the tab widget does
    // on a click.
    void tabCloseButtonAsksToo() {
        WindowRig rig;
        auto& w = rig.window();
        rig.open_from_cli(dir_.filePath("three.pdf"));
        w.new_tab();
        pelmar::ui_state::UIStatePatch patch;
        patch.modified = true;
        rig.state().update_for_tab(1, patch);
        int asked = 0;
        w.unsaved_changes_prompt()->set_asker([&](const QString&) {
            ++asked;
            return UnsavedChoice::Cancel;
        });
        const int index = w.tab_widget()->indexOf(w.tab_manager()->find_tab(1)->viewer);
        emit w.tab_widget()->tabCloseRequested(index);
        QCOMPARE(asked, 1);
        QVERIFY(w.tab_manager()->find_tab(1));
    }

    void failedSaveKeepsTheTab() {
        QTemporaryDir work;
        const QString folder = work.filePath("docs");
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + "/edited.pdf";
        QVERIFY(pelmar::test::make_numbered_pdf(path, 3));
        WindowRig rig;
        auto& w = rig.window();
        rig.open_from_cli(path);
        w.new_tab();
        w.tab_manager()->set_active(1);
        pelmar::ui_state::UIStatePatch patch;
        patch.modified = true;
        rig.state().update_for_tab(1, patch);
        // A missing folder makes the save fail for any user, including root, whom a read-only file
        // would not stop.
        QVERIFY(QDir().rename(folder, folder + "_gone"));  // the save target no longer exists

        w.unsaved_changes_prompt()->set_asker([](const QString&) { return UnsavedChoice::Save; });
        w.close_current_tab();
        // Closing after a failed save would lose the edits, so the tab stays open. Its modified
        // flag stays set as well, so the next attempt to close asks again.
        QVERIFY(w.tab_manager()->find_tab(1));
        QVERIFY(rig.state().state_for_tab(1).modified);
    }

    void windowCloseWithModifiedTabCanBeCancelled() {
        WindowRig rig;
        auto& w = rig.window();
        w.show();
        rig.open_from_cli(dir_.filePath("three.pdf"));
        w.new_tab();
        pelmar::ui_state::UIStatePatch patch;
        patch.modified = true;
        rig.state().update_for_tab(1, patch);
        int asked = 0;
        w.unsaved_changes_prompt()->set_asker([&](const QString&) {
            ++asked;
            return UnsavedChoice::Cancel;
        });
        // close() returns false when the window refuses the close event. Only the modified tab
        // asks, and one Cancel stops the whole close, so both tabs are still there afterwards.
        QVERIFY(!w.close());
        QCOMPARE(asked, 1);
        QVERIFY(w.isVisible());
        QCOMPARE(w.tab_manager()->tab_ids(), (QList<int>{1, 2}));

        w.unsaved_changes_prompt()->set_asker([](const QString&) { return UnsavedChoice::Discard; });
        QVERIFY(w.close());
        QCOMPARE(w.tab_manager()->tab_count(), 0);
    }

    void closedDocumentEmptiesTheTabSoTheFileReopens() {
        WindowRig rig;
        auto& w = rig.window();
        const QString path = dir_.filePath("three.pdf");
        rig.open_from_cli(path);
        QTRY_COMPARE(w.status_bar()->page_text(), QString("Page 1 / 3"));
        rig.router().issue_async(102, 1, "Menu", {{"tab_id", 1}});  // DOC_CLOSE from the File menu
        // The tab itself survives, only its document goes, so the pointer stays valid for the
        // checks that follow.
        const TabState* tab = w.tab_manager()->find_tab(1);
        QVERIFY(tab->file_path.isEmpty());
        QVERIFY(tab->file_name.isEmpty());
        QVERIFY(!tab->document_open);
        QCOMPARE(tab_text(rig, 1), QString("Untitled 1"));
        QVERIFY(w.tab_widget()->tabToolTip(0).isEmpty());
        // The path must be forgotten with the document. If it stayed, opening the file again below
        // would just switch to this empty tab and load nothing.
        QCOMPARE(w.find_tab_with_file(path), -1);
        QTRY_COMPARE(w.status_bar()->page_text(), QString("Page 0 / 0"));
        QCOMPARE(w.status_bar()->file_name_text(), QString("No document"));

        rig.open_from_cli(path);
        QVERIFY(w.tab_manager()->find_tab(1)->document_open);
        QCOMPARE(w.tab_manager()->tab_count(), 1);
        QTRY_COMPARE(w.status_bar()->page_text(), QString("Page 1 / 3"));
    }

    void closeDocumentOfTheActiveTab() {
        WindowRig rig;
        auto& w = rig.window();
        rig.open_from_cli(dir_.filePath("three.pdf"));
        w.close_current_document();
        QCOMPARE(tab_text(rig, 1), QString("Untitled 1"));
        QVERIFY(!w.viewer()->has_document());
        QCOMPARE(w.status_bar()->file_name_text(), QString("No document"));
        // Closing a document in a tab that has none is no error: it returns false to say that
        // nothing was done.
        QVERIFY(!w.tab_manager()->close_document(1));  // already empty
    }

    void closedTabViewerGoesBeforeItsBridge() {
        QStringList log;
        WindowRig rig;
        auto& w = rig.window();
        // The factory serves only tabs created from now on; tab 1 already has an ordinary bridge,
        // so the log speaks of the new tab alone.
        w.tab_manager()->set_bridge_factory([&log] { return std::make_unique<TracingBridge>(&log); });
        const int id = w.tab_manager()->create_tab(dir_.filePath("other.pdf"));
        QTRY_VERIFY(w.viewer()->has_document());
        QPointer<pelmar::ui::viewer::ViewerWidget> viewer = w.viewer();
        connect(viewer, &QObject::destroyed, this, [&log] { log << "viewer"; });
        QVERIFY(w.tab_manager()->close_tab(id));
        QVERIFY(!pelmar::BridgeManager::instance().get_by_tab(id));  // withdrawn at once
        // The close may be called from code of the very viewer that goes away, so deletion waits
        // for the event loop. The viewer must then go first, so that it never holds a bridge that
        // is already destroyed.
        QVERIFY(log.isEmpty());                                      // but nothing deleted inside the close
        QTRY_COMPARE(log, (QStringList{"viewer", "bridge"}));
    }

    void windowDestructionDeletesViewersBeforeBridges() {
        QStringList log;
        WindowRig rig;
        rig.window().tab_manager()->set_bridge_factory(
            [&log] { return std::make_unique<TracingBridge>(&log); });
        rig.window().new_tab();
        connect(rig.window().viewer(), &QObject::destroyed, this, [&log] { log << "viewer"; });
        rig.destroy_window();
        // Compared at once, without polling: destroying the window has to delete the viewer and
        // its bridge itself, in this order, and cannot leave it to a later event.
        QCOMPARE(log, (QStringList{"viewer", "bridge"}));
    }

    void switchingTabsRefreshesTheStatusBar() {
        WindowRig rig;
        auto& w = rig.window();
        rig.open_from_cli(dir_.filePath("three.pdf"));
        w.new_tab();
        QCOMPARE(w.status_bar()->file_name_text(), QString("No document"));
        QCOMPARE(w.status_bar()->page_text(), QString("Page 0 / 0"));
        // The checks that follow do not wait, so the switch itself has to refresh the file name,
        // page and zoom from the tab it activates.
        w.tab_manager()->set_active(1);
        QCOMPARE(rig.state().active_tab(), 1);
        QCOMPARE(w.property("active_tab_id").toInt(), 1);
        QCOMPARE(w.status_bar()->file_name_text(), QString("three.pdf"));
        QCOMPARE(w.status_bar()->page_text(), QString("Page 1 / 3"));
        QCOMPARE(w.status_bar()->zoom_text(), QString("100%"));
    }

    void resetLayoutRestoresDefaultsAndSavesThem() {
        // Has to stand before the rig, because the window reads its saved layout while it is
        // built.
        pelmar::test::TempXdg xdg;
        WindowRig rig;
        auto& w = rig.window();
        w.resize(900, 700);
        w.debug_panel()->show();
        w.reset_layout();
        // The first start's size, no larger than the screen's height less a frame, so the status bar shows.
        const QSize room = w.screen()->availableGeometry().size() - QSize(12, 48);
        const QSize first_start = pelmar::core::AppState{}.window_size;
        QCOMPARE(w.height(), qMin(first_start.height(), room.height()));
        QVERIFY(w.width() <= first_start.width());
        QVERIFY(w.size() != QSize(900, 700));
        // Near the screen's top left, the whole window inside the screen's free area.
        const QRect free_area = w.screen()->availableGeometry();
        QVERIFY(free_area.contains(w.frameGeometry()));
        // The left offset is 100 unless the window would then stick out: with 1280 pixels free and
        // a frame 1250 wide it is 30.
        QCOMPARE(w.pos().x() - free_area.left(), qMin(100, free_area.width() - w.frameGeometry().width()));
        QVERIFY(!w.debug_panel()->isVisibleTo(&w));
        QVERIFY(w.status_bar()->isVisibleTo(&w));
        QSettings ini(pelmar::core::Settings::file_path(), QSettings::IniFormat);
        QCOMPARE(ini.value("Window/size").toSize(), first_start);  // fitted to the screen again at the next start
        QCOMPARE(ini.value("Panels/debug").toBool(), false);
    }

    void savedStatusBarFlagIsIgnoredAtStart() {
        pelmar::test::TempXdg xdg;
        {
            // This object lives only in the inner block, so its destructor writes the values to
            // the file before the window is built and reads them.
            QSettings ini(pelmar::core::Settings::file_path(), QSettings::IniFormat);
            ini.setValue("Panels/statusbar", false);
            ini.setValue("Panels/debug", true);
        }
        WindowRig rig;
        auto& w = rig.window();
        QVERIFY(w.status_bar()->isVisibleTo(&w));
        // The debug panel's saved flag is honoured, which shows that the file was read and that
        // the status bar's flag alone is passed over. Saving then writes true over the old false.
        QVERIFY(w.debug_panel()->isVisibleTo(&w));
        w.save_layout();
        QSettings ini(pelmar::core::Settings::file_path(), QSettings::IniFormat);
        QCOMPARE(ini.value("Panels/statusbar").toBool(), true);
    }

    void commentToolSwitchesTheViewerOnlyWhenChecked() {
        WindowRig rig;
        auto& w = rig.window();
        // The tools need a document (without one they are greyed and say so).
        QVERIFY(!w.comment_toolbar()->actions().at(0)->isEnabled());
        rig.open_from_cli(dir_.filePath("three.pdf"));
        QTRY_VERIFY(w.viewer()->has_document());
        // The actions are addressed by position below, so adding a tool or changing their order
        // means changing these indexes too.
        QToolBar* bar = w.comment_toolbar();
        QCOMPARE(bar->objectName(), QString("CommentToolbar"));
        const QList<QAction*> actions = bar->actions();
        QCOMPARE(actions.size(), 3);
        QCOMPARE(actions[0]->text(), QString("Sticky Note"));
        QCOMPARE(actions[1]->toolTip(), QString("Add Text Box (drag on page)"));
        for (QAction* a : actions) QVERIFY(!a->icon().isNull());
        actions[0]->trigger();  // checks it
        QCOMPARE(w.viewer()->tool_mode(), pelmar::ui::viewer::ToolMode::Comment);
        actions[1]->trigger();
        QCOMPARE(w.viewer()->tool_mode(), pelmar::ui::viewer::ToolMode::Shape);
        // Checking one tool unchecks the other, yet triggering the checked tool again may leave
        // none checked. The viewer then keeps its last mode, so the toolbar alone does not tell
        // which mode is active.
        QVERIFY(!actions[0]->isChecked());  // one tool shows as checked at a time
        actions[0]->trigger();              // checks it again
        QCOMPARE(w.viewer()->tool_mode(), pelmar::ui::viewer::ToolMode::Comment);
        actions[0]->trigger();  // unchecks: nothing happens
        QCOMPARE(w.viewer()->tool_mode(), pelmar::ui::viewer::ToolMode::Comment);
    }

    void switchingTabsKeepsEachTabsLayout() {
        WindowRig rig;
        auto& w = rig.window();
        rig.open_from_cli(dir_.filePath("three.pdf"));
        QTRY_VERIFY(w.viewer()->has_document());
        pelmar::ui::viewer::ViewerWidget* first = w.viewer();
        // Read before the switch as the reference. Going to an empty tab and back must not write
        // the other tab's layout into this viewer, and the shared state must again show this tab's
        // value.
        const int layout = first->current_layout_mode();
        w.new_tab();
        w.tab_manager()->set_active(1);
        QCOMPARE(first->current_layout_mode(), layout);
        QCOMPARE(rig.state().state().layout_mode, layout);
    }

    // The tag docks' controller works on the window's own tagging brain: a tag the brain gains shows in the
    // tag tree, and a document change empties the brain.
    void tagDocksFollowTheWindowsTaggingBrain() {
        WindowRig rig;
        auto& w = rig.window();
        rig.open_from_cli(dir_.filePath("three.pdf"));
        QTRY_VERIFY(w.viewer()->has_document());
        pelmar::brain::tagging::TaggingBrain* brain = w.tagging_brain();
        QVERIFY(brain);
        // Walks all items at every depth and looks for the text as part of any column, so the
        // check does not depend on where the tree puts the tag.
        const auto tree_shows = [tree = w.tag_docks().sidebar()->tree()](const QString& text) {
            for (QTreeWidgetItemIterator it(tree); *it; ++it) {
                for (int column = 0; column < tree->columnCount(); ++column)
                    if ((*it)->text(column).contains(text)) return true;
            }
            return false;
        };
        // Confirms that the text is absent beforehand, so finding it later can only come from the
        // added tag.
        QVERIFY(!tree_shows(QStringLiteral("Introduction")));
        pelmar::brain::tagging::TagNode tag;
        tag.type = QStringLiteral("H1");
        tag.text = QStringLiteral("Introduction");
        tag.alt_text = tag.text;
        tag.page = 0;
        brain->add_tag(tag);
        QTRY_VERIFY(tree_shows(QStringLiteral("Introduction")));
        // Emits the viewer's own signal and closes no document. The brain has to be empty as soon
        // as the emit returns, while the tree above was allowed to follow later.
        emit w.viewer()->document_state_changed(false);
        QVERIFY(brain->tags().isEmpty());
    }

    void nullPartsStillBuildAWindow() {
        // Built directly and not through a rig, since a rig would supply the parts that are left
        // out here. A tab cannot be made without a router, so new_tab does nothing and the viewer
        // stays null.
        pelmar::ui::MainWindow w(nullptr, nullptr, nullptr);
        QVERIFY(w.status_bar());
        QCOMPARE(w.tab_manager()->tab_count(), 0);  // no router: no tab
        QVERIFY(!w.viewer());
        w.new_tab();
        QCOMPARE(w.tab_manager()->tab_count(), 0);
    }

private:
    // Shared by all tests and deleted with the test object. Its files must stay as initTestCase
    // made them, because later tests expect three pages in each.
    QTemporaryDir dir_;
};

QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
