// What reaches the window from the keyboard, from a drop and from the bookmark dock, and what it tells the
// user when a document command fails.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QSignalSpy>
#include <QTabWidget>
#include <QThreadPool>
#include <QTimer>
#include <QTest>


#include "account/api_client.h"
#include "account/session_manager.h"
#include "app/debug/debug_console.h"
#include "bus/shortcut_registry.h"
#include "handlers/text_layer.h"
#include "handlers/viewer_handler.h"
#include "tests/bridge/engine_held_elsewhere.h"
#include "tests/bus/recording_handler.h"
#include "tests/menu/menu_rig.h"
#include "tests/support/fixture_pdf.h"
#include "tests/support/test_env.h"
#include "ui/main_window/account_hooks.h"
#include "ui/main_window/bookmark_manager.h"
#include "ui/main_window/tab_manager.h"
#include "ui/menu/command_menus.h"
#include "ui/menu/file_menu.h"
#include "ui/menu/help_menu.h"
#include "ui/menu/main_menu.h"
#include "ui/statusbar/status_bar.h"
#include "ui/viewer/coordinate_map.h"
#include "ui/viewer/render_cache.h"
#include "ui/viewer/selection_clipboard.h"
#include "ui/viewer/viewer_context_menu.h"
#include "ui/viewer/text_editor.h"
#include "ui/viewer/text_layer_manager.h"
#include "ui/viewer/text_properties.h"
#include "ui/viewer/viewer_command_ids.h"
#include "ui/viewer/viewer_interaction.h"
#include "ui/viewer/viewer_tools.h"
#include "ui/viewer/viewer_widget.h"
#include "support/work_pools/work_pools.h"
#include "window_rig.h"

using pelmar::CommandRouter;
using pelmar::test::WindowRig;
using pelmar::ui::viewer::ViewerWidget;

namespace {

// Shows the rig's window at a size that fits the test's screen and opens `path` in it as a command line would.
bool shown_with(WindowRig& rig, const QString& path) {
    rig.window().resize(900, 700);
    rig.window().show();
    if (!QTest::qWaitForWindowExposed(&rig.window())) return false;
    rig.open_from_cli(path);
    return true;
}

// The window with the viewer handler too, whose full-screen request the window follows.
class InputRig {
public:
    InputRig()
        : viewer_handler_(&WindowRig::default_bridge(), nullptr), rig_([this](CommandRouter& router) {
              router.register_handler(QStringLiteral("viewer"), &viewer_handler_);
          }) {}
    WindowRig& rig() { return rig_; }
    pelmar::ui::MainWindow& window() { return rig_.window(); }

private:
    pelmar::ViewerHandler viewer_handler_;
    WindowRig rig_;
};

QAction* action_for(QObject* root, int command) {
    for (QAction* action : root->findChildren<QAction*>())
        if (!action->isSeparator() && action->data().isValid() && action->data().toInt() == command)
            return action;
    return nullptr;
}

// The menu entry a key row names.
QAction* menu_entry(pelmar::ui::MainWindow& w, const QString& entry) {
    pelmar::ui::menu::FileMenu* file = w.main_menu()->file_menu();
    if (entry == u"save") return file->save_action;
    if (entry == u"save as") return file->save_as_action;
    if (entry == u"open") return file->open_action;
    if (entry == u"find") return w.main_menu()->edit_menu()->find_action;
    if (entry == u"properties") return action_for(&w, 110);
    if (entry == u"zoom in") return w.main_menu()->view_menu()->zoom_in_action;
    return nullptr;
}

// Delivers a drop (or a drag entering) of these files to the window; true when the window accepted it.
template <typename Event>
bool deliver(QWidget* window, const QStringList& paths) {
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
    mime.setUrls(urls);
    Event event(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &event);
    return event.isAccepted();
}

void write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

}  // namespace

class TestWindowInput : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        qRegisterMetaType<pelmar::Signal>();
        QVERIFY(dir_.isValid());
        for (const char* name : {"three.pdf", "other.pdf"})
            QVERIFY(pelmar::test::make_numbered_pdf(dir_.filePath(name), 3));
        QVERIFY(QFile::copy(dir_.filePath("three.pdf"), dir_.filePath("CAPS.PDF")));
    }

    // After start-up each of these keys triggers its menu entry (the document is open, so every entry is on).
    void keysWorkAfterStartUp_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("entry");
        QTest::newRow("save") << "Ctrl+S"
                              << "save";
        QTest::newRow("save as") << "Ctrl+Shift+S"
                                 << "save as";
        QTest::newRow("find") << "Ctrl+F"
                              << "find";
        QTest::newRow("properties") << "Ctrl+D"
                                    << "properties";
        QTest::newRow("open") << "Ctrl+O"
                              << "open";
        QTest::newRow("zoom in") << "Ctrl+="
                                 << "zoom in";
    }
    void keysWorkAfterStartUp() {
        QFETCH(QString, key);
        QFETCH(QString, entry);
        pelmar::test::TempXdg xdg;
        pelmar::test::FakePrompts prompts;  // every chooser answers "cancelled", every box is closed
        InputRig input;
        auto& w = input.window();
        input.rig().open_from_cli(dir_.filePath("three.pdf"));
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QAction* action = menu_entry(w, entry);
        QVERIFY(action);
        QTRY_VERIFY(action->isEnabled());
        QSignalSpy triggered(action, &QAction::triggered);
        const QKeySequence sequence(key);
        QTest::keySequence(&w, sequence);
        QCOMPARE(triggered.size(), 1);
    }

    void windowKeysAfterStartUp() {
        pelmar::test::TempXdg xdg;
        InputRig input;
        auto& w = input.window();
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.new_tab();
        QTest::keySequence(&w, QKeySequence(QStringLiteral("Ctrl+W")));
        QCOMPARE(w.tab_manager()->tab_ids(), QList<int>{1});

        QTest::keyClick(&w, Qt::Key_F12);
        QTRY_VERIFY(w.debug_panel()->isVisible());
        QTest::keyClick(&w, Qt::Key_F12);
        QTRY_VERIFY(!w.debug_panel()->isVisible());

        QTest::keyClick(&w, Qt::Key_F11);
        QTRY_VERIFY(w.isFullScreen());
        QTest::keyClick(&w, Qt::Key_F11);
        QTRY_VERIFY(!w.isFullScreen());
    }

    // The registry's page keys sit on the viewer of every tab, not only the first.
    void pageKeysReachEveryTabsViewer() {
        pelmar::test::TempXdg xdg;
        InputRig input;
        auto& w = input.window();
        input.rig().open_from_cli(dir_.filePath("three.pdf"));
        input.rig().open_from_cli(dir_.filePath("other.pdf"));
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QCOMPARE(w.tab_manager()->active_tab_id(), 2);
        w.viewer()->setFocus();
        QTest::keyClick(w.viewer(), Qt::Key_PageDown);
        QTRY_COMPARE(input.rig().state().state_for_tab(2).current_page, 1);
        QCOMPARE(input.rig().state().state_for_tab(1).current_page, 0);
    }

    // The user's keys are read at start and written back on close.
    void overridesAreReadAndSaved() {
        pelmar::test::TempXdg xdg;
        const QString path = pelmar::ui::MainWindow::shortcuts_path();
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        write_file(path, R"({"101": "Ctrl+Alt+S"})");
        {
            InputRig input;
            auto& w = input.window();
            QCOMPARE(action_for(&w, 101)->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+S")));
            QVERIFY(w.shortcut_registry()->assign(104, QKeySequence(QStringLiteral("Ctrl+Alt+A")), true));
            w.close();
        }
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray text = saved.readAll();
        QVERIFY2(text.contains("Ctrl+Alt+S") && text.contains("Ctrl+Alt+A"), text.constData());
    }

    void dropOpensEachPdfOnce_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("tabs");  // tab texts after the drop
        QTest::newRow("same file twice") << QStringList{"three.pdf", "three.pdf"} << QStringList{"three.pdf"};
        QTest::newRow("capital suffix") << QStringList{"CAPS.PDF"} << QStringList{"CAPS.PDF"};
        QTest::newRow("pdf and text file")
            << QStringList{"notes.txt", "three.pdf"} << QStringList{"three.pdf"};
        QTest::newRow("two files") << QStringList{"three.pdf", "other.pdf"}
                                   << QStringList{"three.pdf", "other.pdf"};
    }
    void dropOpensEachPdfOnce() {
        QFETCH(QStringList, names);
        QFETCH(QStringList, tabs);
        write_file(dir_.filePath("notes.txt"), "text");
        WindowRig rig;
        QSignalSpy opened(&rig.documents(), &pelmar::DocumentHandler::document_opened);
        QStringList paths;
        for (const QString& name : names) paths << dir_.filePath(name);
        QVERIFY(deliver<QDragEnterEvent>(&rig.window(), paths));
        QVERIFY(deliver<QDropEvent>(&rig.window(), paths));
        QCOMPARE(opened.size(), tabs.size());
        QStringList texts;
        for (int i = 0; i < rig.window().tab_widget()->count(); ++i)
            texts << rig.window().tab_widget()->tabText(i);
        QCOMPARE(texts, tabs);
    }

    void dropOfAnOpenFileSwitchesToItsTab() {
        WindowRig rig;
        rig.open_from_cli(dir_.filePath("three.pdf"));
        rig.open_from_cli(dir_.filePath("other.pdf"));
        QCOMPARE(rig.window().tab_manager()->active_tab_id(), 2);
        QSignalSpy opened(&rig.documents(), &pelmar::DocumentHandler::document_opened);
        QVERIFY(deliver<QDragEnterEvent>(&rig.window(), {dir_.filePath("three.pdf")}));
        QVERIFY(deliver<QDropEvent>(&rig.window(), {dir_.filePath("three.pdf")}));
        QCOMPARE(rig.window().tab_manager()->active_tab_id(), 1);
        QCOMPARE(opened.size(), 0);
    }

    void dragWithoutPdfIsRefused_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("folder") << "folder.pdf";
        QTest::newRow("missing") << "missing.pdf";
        QTest::newRow("text") << "notes.txt";
    }
    void dragWithoutPdfIsRefused() {
        QFETCH(QString, name);
        QDir(dir_.path()).mkpath(QStringLiteral("folder.pdf"));
        write_file(dir_.filePath("notes.txt"), "text");
        WindowRig rig;
        QVERIFY(!deliver<QDragEnterEvent>(&rig.window(), {dir_.filePath(name)}));
        QVERIFY(!deliver<QDropEvent>(&rig.window(), {dir_.filePath(name)}));
        QCOMPARE(rig.window().tab_manager()->tab_count(), 1);
    }

    // Each failure leaves its reason in the status bar and in a box that stays until closed; a file that did
    // not open leaves no tab claiming it, nor an empty one.
    void failuresReachTheStatusBar_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");  // %1: the path
        QTest::newRow("missing file") << "missing"
                                      << "File not found";
        QTest::newRow("text named pdf") << "not-pdf"
                                        << "Failed to open: %1 (not a PDF file or damaged)";
        QTest::newRow("truncated") << "truncated"
                                   << "Failed to open: %1 (not a PDF file or damaged)";
        QTest::newRow("password") << "password"
                                  << "Failed to open: %1 (password-protected)";
    }
    void failuresReachTheStatusBar() {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        const QString path = make_bad_input(kind);
        pelmar::test::FakePrompts prompts;
        WindowRig rig;
        auto& w = rig.window();
        rig.open_from_cli(dir_.filePath("three.pdf"));
        rig.open_from_cli(path);  // a new tab for it, since tab 1 holds a document
        const QString expected = message.contains(QLatin1String("%1")) ? message.arg(path) : message;
        // A PDF the engine refuses is first tried by qpdf on a worker ("Repairing <name>…"): its failure follows.
        QTRY_COMPARE_WITH_TIMEOUT(w.status_bar()->currentMessage(), expected, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(prompts.dialogs.size(), 1, 10000);
        QVERIFY2(prompts.dialogs.first().startsWith("Could Not Open") && prompts.dialogs.first().contains(path),
                 qPrintable(prompts.dialogs.first()));
        QCOMPARE(w.find_tab_with_file(path), -1);
        QTRY_COMPARE(w.tab_manager()->tab_count(), 1);
        QVERIFY(w.tab_manager()->find_tab(w.tab_manager()->tab_ids().first())->document_open);
    }

    void failedSaveReachesTheStatusBar() {
        QDir(dir_.path()).mkpath(QStringLiteral("target.pdf"));
        pelmar::test::FakePrompts prompts;
        WindowRig rig;
        rig.open_from_cli(dir_.filePath("three.pdf"));
        rig.router().issue_async(
            104, 1, QStringLiteral("Menu"),
            {{QStringLiteral("path"), dir_.filePath("target.pdf")}, {QStringLiteral("tab_id"), 1}});
        QCOMPARE(rig.window().status_bar()->currentMessage(),
                 QString("Save As failed: the target is a folder"));
        QTRY_COMPARE_WITH_TIMEOUT(prompts.dialogs.size(), 1, 10000);
        QVERIFY2(prompts.dialogs.first().startsWith("Could Not Save") &&
                     prompts.dialogs.first().contains(dir_.filePath("target.pdf")) &&
                     prompts.dialogs.first().contains("the target is a folder"),
                 qPrintable(prompts.dialogs.first()));
    }

    void bookmarkClicksMoveTheViewer() {
        const QString path = dir_.filePath("outline.pdf");
        QString error;
        QVERIFY2(pelmar::test::make_outline_pdf(path, 5, {{"Four", 4}, {"Two", 2}}, &error),
                 qPrintable(error));
        WindowRig rig;
        auto& w = rig.window();
        QVERIFY(shown_with(rig, path));
        pelmar::ui::main_window::BookmarkManager* bookmarks = w.bookmark_manager();
        // The outline is read once the first page is on screen and the engine is free: a while, on a busy
        // machine.
        QTRY_COMPARE_WITH_TIMEOUT(bookmarks->bookmarks().size(), 2, 30000);
        QCOMPARE(bookmarks->bookmarks().at(0).page, 3);
        QCOMPARE(bookmarks->viewer(), w.viewer());

        bookmarks->on_bookmark_selected(3);
        QTRY_COMPARE(w.viewer()->current_page(), 3);
        bookmarks->on_bookmark_selected(-1);
        QCOMPARE(w.viewer()->current_page(), 3);

        w.new_tab();  // an empty tab empties the tree and takes the clicks
        QVERIFY(bookmarks->bookmarks().isEmpty());
        QCOMPARE(bookmarks->viewer(), w.viewer());
    }

    // The outline is read again after every change of the page list, often while a page renders: the window
    // answers meanwhile, and the outline comes once the engine is free.
    void outlineReadNeverHoldsTheWindowWhileTheEngineIsBusy() {
        const QString path = dir_.filePath("outline_busy.pdf");
        QString error;
        QVERIFY2(pelmar::test::make_outline_pdf(path, 5, {{"Four", 4}, {"Two", 2}}, &error),
                 qPrintable(error));
        WindowRig rig;
        auto& w = rig.window();
        QVERIFY(shown_with(rig, path));
        pelmar::ui::main_window::BookmarkManager* bookmarks = w.bookmark_manager();
        // The outline is read once the first page is on screen and the engine is free: a while, on a busy
        // machine.
        QTRY_COMPARE_WITH_TIMEOUT(bookmarks->bookmarks().size(), 2, 30000);
        // The load's end reads the outline once more (it ends after the document's cache is set up).
        QTRY_VERIFY(!w.viewer()->is_loading());
        QSignalSpy loaded(bookmarks, &pelmar::ui::main_window::BookmarkManager::bookmarks_loaded);

        pelmar::test::EngineHeldElsewhere busy_engine(30000);
        QVERIFY(busy_engine.taken());
        bookmarks->load_from_bridge();
        QVERIFY2(!busy_engine.let_go(), "the window waited for the engine to read the outline");
        QVERIFY(loaded.isEmpty());
        busy_engine.release();
        QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 30000);
        QVERIFY(busy_engine.let_go());
        QCOMPARE(bookmarks->bookmarks().size(), 2);
    }

    // Search marks are drawn from the page's text, which the engine reads. While another thread holds the engine
    // (a page render, the index builder) a paint with marks answers at once; the marks come once it is free.
    void searchMarksNeverHoldTheWindowWhileTheEngineIsBusy() {
        const QString path = dir_.filePath("marks_busy.pdf");
        QString error;
        QVERIFY2(pelmar::test::make_text_pdf(path, {"Hello marked world"}, &error), qPrintable(error));
        WindowRig rig;
        auto& w = rig.window();
        QVERIFY(shown_with(rig, path));
        pelmar::ui::viewer::ViewerWidget* viewer = w.viewer();
        QVERIFY(viewer);
        QTRY_VERIFY(viewer->render_cache().size() > 0 && !viewer->is_loading());
        QTest::qWait(300);  // the open's own work on the page settles
        QVERIFY(!viewer->text_layers().is_cached(0));
        // "marked": characters 6 to 11 of the line at (72, 700), 12 pt.
        const QRect marks = viewer->coordinate_map().page_pdf_to_widget(0, QRectF(112, 700, 30, 8)).toRect();
        const QImage before = viewer->viewport()->grab().toImage();

        pelmar::test::EngineHeldElsewhere busy_engine(30000);
        QVERIFY(busy_engine.taken());
        viewer->tools().interaction().on_search_hits({{0, 6, 6}});
        viewer->viewport()->repaint();
        QVERIFY2(!busy_engine.let_go(), "the window waited for the engine to draw the search marks");
        busy_engine.release();
        auto marked_share = [&] {
            const QImage now = viewer->viewport()->grab().toImage();
            int differing = 0, all = 0;
            for (int y = marks.top(); y <= marks.bottom(); ++y) {
                for (int x = marks.left(); x <= marks.right(); ++x, ++all)
                    differing += now.pixel(x, y) != before.pixel(x, y);
            }
            return all > 0 ? double(differing) / all : 0.0;
        };
        QTRY_VERIFY_WITH_TIMEOUT(marked_share() > 0.5, 10000);
        QVERIFY(busy_engine.let_go());
    }

    // Select All reads the page's text on a worker when it is not read yet: with the engine held by a long
    // render, the window goes on at once, and the page's text is selected once it is in (and copies whole).
    void selectAllNeverHoldsTheWindowWhileTheEngineIsBusy() {
        const QString path = dir_.filePath("select_busy.pdf");
        QString error;
        QVERIFY2(pelmar::test::make_text_pdf(path, {"Hello selected world"}, &error), qPrintable(error));
        WindowRig rig;
        QVERIFY(shown_with(rig, path));
        pelmar::ui::viewer::ViewerWidget* viewer = rig.window().viewer();
        QVERIFY(viewer);
        QTRY_VERIFY(viewer->render_cache().size() > 0 && !viewer->is_loading());
        QTest::qWait(300);  // the open's own work on the page settles
        QVERIFY(!viewer->text_layers().is_cached(0));
        auto& interaction = viewer->tools().interaction();
        QSignalSpy selected(&interaction, &pelmar::ui::viewer::ViewerInteraction::text_selection_changed);

        {
            pelmar::test::EngineHeldElsewhere busy_engine(30000);
            QVERIFY(busy_engine.taken());
            interaction.select_all_text();
            QVERIFY2(!busy_engine.let_go(), "the window waited for the engine to select the page's text");
            busy_engine.release();
            QTRY_VERIFY_WITH_TIMEOUT(!selected.isEmpty(), 10000);
        }
        QCOMPARE(selected.last().at(1).toString(), QStringLiteral("Hello selected world"));
        QApplication::clipboard()->clear();
        interaction.copy_selection();
        // A render of the page may hold the engine a moment: the copy then follows from a worker.
        QTRY_COMPARE(QApplication::clipboard()->text(), QStringLiteral("Hello selected world"));
    }

    // A click that places the caret (and the drag after it), a double click, a copy of a selection whose page
    // left the text cache, and the inline editor read the page's text on a worker when it is not read yet:
    // with the engine held by a long render, the window goes on at once, and each acts once the text is in.
    // So do the actions on a caret or selection made earlier whose page's text has left the cache since: a
    // caret move, a Shift-drag from the caret, the selection's finish, a markup of the selection and the page
    // menu's Text Properties (its dialog opens on the selection's text once that is in). A copy and Text
    // Properties need the fonts of the characters as well: with the page's text in but its fonts not yet read,
    // they too go on at once and act once the fonts are in, with the same styled copy and the same facts.
    void textActionsNeverHoldTheWindowWhileTheEngineIsBusy_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("text_in");  // the page's text stays in the cache, its fonts not read
        QTest::newRow("click and drag") << "drag" << "Hello" << false;
        QTest::newRow("double click") << "word" << "selected" << false;
        QTest::newRow("copy") << "copy" << "Hello selected world" << false;
        QTest::newRow("inline editor") << "edit" << "Hello" << false;
        QTest::newRow("caret move") << "move" << "Hello" << false;
        QTest::newRow("three caret moves") << "moves" << "Hel" << false;
        QTest::newRow("shift drag from the caret") << "shift-drag" << "Hello" << false;
        QTest::newRow("selection's finish") << "finish" << "Hello" << false;
        QTest::newRow("markup of the selection") << "markup" << "one line over the selection" << false;
        QTest::newRow("text properties of the selection") << "properties" << "Hello selected world" << false;
        QTest::newRow("copy, fonts not read") << "copy" << "Hello selected world" << true;
        QTest::newRow("text properties, fonts not read") << "properties" << "Hello selected world" << true;
    }

    void textActionsNeverHoldTheWindowWhileTheEngineIsBusy() {
        QFETCH(QString, action);
        QFETCH(QString, expected);
        QFETCH(bool, text_in);
        const QString path = dir_.filePath("text_busy.pdf");
        QString error;
        QVERIFY2(pelmar::test::make_text_pdf(path, {"Hello selected world"}, &error), qPrintable(error));
        // The markup's command, as the markup handler receives it.
        pelmar::test::RecordingHandler markup(QStringLiteral("markup"));
        WindowRig rig([&markup](CommandRouter& router) { router.register_handler(markup.name(), &markup); });
        QVERIFY(shown_with(rig, path));
        pelmar::ui::viewer::ViewerWidget* viewer = rig.window().viewer();
        QVERIFY(viewer);
        QTRY_VERIFY(viewer->render_cache().size() > 0 && !viewer->is_loading());
        QTest::qWait(300);  // the open's own work on the page settles
        viewer->set_tool_mode(pelmar::ui::viewer::ToolMode::Select);
        auto& interaction = viewer->tools().interaction();
        // The line of text: Helvetica 12 pt from (72, 700); "Hello" ends near x 99, "selected" spans 105-148.
        const auto at = [viewer](double x) {
            return viewer->coordinate_map().page_pdf_to_widget(0, QPointF(x, 704)).toPoint();
        };
        if (action == u"copy" || action == u"markup" || action == u"properties") {
            interaction.select_all_text();
            QTRY_VERIFY(interaction.has_text_caret());
        } else if (action == u"move" || action == u"moves" || action == u"shift-drag" ||
                   action == u"finish") {
            // A caret before "Hello" (and for the finish, a drag to its end not yet finished).
            QTRY_VERIFY(interaction.try_place_caret(at(72.5)));
            if (action == u"finish") interaction.extend_text_selection(at(99.5));
        }
        if (text_in) {
            // The selection's page's text is in; no font of it is read yet.
            const pelmar::ui::viewer::TextLayer* layer = viewer->text_layers().get(0);
            QVERIFY(layer);
            QVERIFY(!layer->fonts_read());
        } else {
            // Any caret or selection stays; its page's text has left the cache.
            viewer->text_layers().clear();
            QVERIFY(!viewer->text_layers().is_cached(0));
        }
        QSignalSpy selected(&interaction, &pelmar::ui::viewer::ViewerInteraction::text_selection_changed);
        QApplication::clipboard()->clear();
        // The page menu over the selection, as a right click shows it; its Text Properties dialog opens
        // modally and is closed again as a user would.
        std::unique_ptr<QMenu> page_menu;
        QAction* properties_entry = nullptr;
        QSignalSpy properties(&viewer->tools().menus(),
                              &pelmar::ui::viewer::ViewerContextMenu::text_properties_requested);
        QTimer closer;
        closer.setInterval(20);
        connect(&closer, &QTimer::timeout, [] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
        });
        if (action == u"properties") {
            page_menu = viewer->tools().menus().build(at(125), nullptr);
            QVERIFY(page_menu);
            for (QAction* entry : page_menu->actions())
                if (entry->text() == u"Text Properties…") properties_entry = entry;
            QVERIFY(properties_entry);
            closer.start();
        }
        QString got;
        QString html;                                  // a copy's styled text
        pelmar::ui::viewer::TextProperties facts;      // Text Properties' facts
        {
            pelmar::test::EngineHeldElsewhere busy_engine(30000);
            QVERIFY(busy_engine.taken());
            if (action == u"drag") {
                interaction.try_place_caret(at(72.5));
                interaction.extend_text_selection(at(99.5));
                interaction.finalize_selection();
            } else if (action == u"word") {
                interaction.select_word_at(at(125));
            } else if (action == u"copy") {
                interaction.copy_selection();
            } else if (action == u"move") {
                interaction.move_caret_word_right(true);
            } else if (action == u"moves") {
                // Every key counts, not only the last one.
                for (int key = 0; key < 3; ++key) interaction.move_caret_right(true);
            } else if (action == u"shift-drag") {
                interaction.extend_text_selection(at(99.5));
                interaction.finalize_selection();
            } else if (action == u"finish") {
                interaction.finalize_selection();
            } else if (action == u"markup") {
                rig.window().main_menu()->tools_menu()->highlight_action->trigger();
            } else if (action == u"properties") {
                properties_entry->trigger();
            } else {
                interaction.begin_inline_edit(0, 1);
            }
            QVERIFY2(!busy_engine.let_go(),
                     text_in ? "the window waited for the engine to read the fonts"
                             : "the window waited for the engine to read the page's text");
            busy_engine.release();
            if (action == u"move" || action == u"moves") {
                QTRY_VERIFY_WITH_TIMEOUT(interaction.cursor().selection_count() > 0, 10000);
                got = interaction.cursor().selected_text(&viewer->text_layers());
            } else if (action == u"markup") {
                const auto highlight = [&markup] {
                    for (const pelmar::Signal& s : std::as_const(markup.received))
                        if (s.id == pelmar::ui::viewer::viewer_cmd::MARKUP_HIGHLIGHT && s.payload.contains("rects"))
                            return s;
                    return pelmar::Signal{};
                };
                QTRY_VERIFY_WITH_TIMEOUT(highlight().id != 0, 10000);
                const pelmar::Signal marked = highlight();
                QCOMPARE(marked.payload.value(QStringLiteral("page")).toInt(), 0);
                // The marked line's rectangle spans the selection: the words from x 72 to past 148.
                const QVariantList rects = marked.payload.value(QStringLiteral("rects")).toList();
                const QRectF rect = rects.value(0).toRectF();
                got = rects.size() == 1 && rect.left() < 75 && rect.right() > 150
                          ? QStringLiteral("one line over the selection")
                          : QStringLiteral("%1 lines, the first from x %2 to %3")
                                .arg(rects.size())
                                .arg(rect.left())
                                .arg(rect.right());
            } else if (action == u"properties") {
                QTRY_VERIFY_WITH_TIMEOUT(!properties.isEmpty(), 10000);
                QCOMPARE(properties.last().at(0).toInt(), -1);
                facts = qvariant_cast<pelmar::ui::viewer::TextProperties>(properties.last().at(1));
                got = facts.content;
            } else if (action == u"copy") {
                QTRY_VERIFY_WITH_TIMEOUT(!QApplication::clipboard()->text().isEmpty(), 10000);
                got = QApplication::clipboard()->text();
                const QMimeData* copied = QApplication::clipboard()->mimeData();
                QVERIFY(copied && copied->hasHtml());
                html = copied->html();
            } else if (action == u"edit") {
                pelmar::ui::viewer::TextEditor* editor = interaction.text_editor();
                QVERIFY(editor);
                QTRY_VERIFY_WITH_TIMEOUT(editor->is_editing(), 10000);
                got = editor->line_edit()->text();
                editor->cancel();
            } else {
                QTRY_VERIFY_WITH_TIMEOUT(!selected.isEmpty(), 10000);
                got = selected.last().at(1).toString();
            }
        }
        QCOMPARE(got, expected);
        // The fonts are those the engine tells for the page when nothing else holds it: the styled copy and
        // the facts of the selection's first character in the fixture's Helvetica.
        if (action == u"copy" || action == u"properties") {
            const pelmar::ui::viewer::TextLayer page(viewer->bridge(), 0);
            QCOMPARE(page.full_text().trimmed(), QStringLiteral("Hello selected world"));
            QCOMPARE(page.char_font_family(0), QStringLiteral("Helvetica"));
            if (action == u"copy") {
                QCOMPARE(html, pelmar::ui::viewer::SelectionClipboard::html(page, 0, page.char_count()));
            } else {
                QCOMPARE(facts.font_family, page.char_font_family(0));
                QCOMPARE(facts.font_size, int(std::lround(page.char_font_size(0))));
                QCOMPARE(facts.bold, page.char_is_bold(0));
                QCOMPARE(facts.italic, page.char_is_italic(0));
                QCOMPARE(facts.text_color, page.char_color(0));
            }
        }
    }

    void helpMenuFollowsTheSession() {
        pelmar::test::TempXdg xdg;
        // A service that refuses at once: sign-out tells it in the background and the answer does not matter.
        // The background request reads the client, so the client outlives the test function.
        static pelmar::ApiClient client(
            {QStringLiteral("https://127.0.0.1:9/api"), QByteArray(64, 'a'), 2000, {}});
        // A key-store slot of this program's own: the program's default slot is shared by every test program
        // the keyring session runs side by side (test_entry stores a session there for the program it starts).
        pelmar::SessionManager session(&client,
                                       pelmar::SecretTokenStore(QStringLiteral("auth/token-test-window-input")));
        pelmar::ui::menu::HelpMenu menu(nullptr, nullptr);
        int dialogs = 0;
        pelmar::ui::main_window::AccountHooks hooks(&menu, &session, nullptr);
        hooks.set_sign_in_runner([&](QWidget*, pelmar::SessionManager* asked) {
            QCOMPARE(asked, &session);
            ++dialogs;
        });
        QVERIFY(menu.sign_in_action->isVisible());
        menu.sign_in_action->trigger();
        QCOMPARE(dialogs, 1);

        pelmar::SessionManager::Session signed_in;
        signed_in.token = QStringLiteral("t");
        signed_in.name = QStringLiteral("Ann");
        signed_in.email = QStringLiteral("ann@example.org");
        signed_in.expires_at = QDateTime::currentDateTimeUtc().addDays(1);
        session.save_session(signed_in);
        QVERIFY(!menu.sign_in_action->isVisible());
        QVERIFY(menu.sign_out_action->text().contains(QStringLiteral("Ann")));

        menu.sign_out_action->trigger();
        QVERIFY(!session.is_logged_in());
        QVERIFY(menu.sign_in_action->isVisible());
        // the service was told before `session` goes
        QVERIFY(pelmar::work_pool(pelmar::WorkPool::LongTasks)->waitForDone(10000));
    }

private:
    QString make_bad_input(const QString& kind) {
        const QString path = dir_.filePath(kind + QStringLiteral(".pdf"));
        QFile::remove(path);
        QFile good(dir_.filePath("three.pdf"));
        if (!good.open(QIODevice::ReadOnly)) return path;
        const QByteArray whole = good.readAll();
        if (kind == u"not-pdf") {
            write_file(path, "Just some words, no PDF here.\n");
        } else if (kind == u"truncated") {
            write_file(path, whole.left(whole.size() / 4));
        } else if (kind == u"password") {
            QProcess::execute(QStringLiteral("/usr/bin/qpdf"),
                              {QStringLiteral("--encrypt"), QStringLiteral("user"), QStringLiteral("owner"),
                               QStringLiteral("256"), QStringLiteral("--"), good.fileName(), path});
        }
        return path;
    }

    QTemporaryDir dir_;
};

QTEST_MAIN(TestWindowInput)
#include "test_window_input.moc"
