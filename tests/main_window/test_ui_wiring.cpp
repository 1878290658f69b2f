// The wiring of the markup, search and text handlers to each tab's viewer, against the real handler classes:
// one connection per tab and signal, none left once a tab is gone, and nothing made in one tab appearing in
// another.
#include <QFile>
#include <QMetaMethod>
#include <QSignalSpy>
#include <QTest>

#include <QListWidget>
#include <QMenu>

#include "app/settings_file.h"
#include "bus/command_table.h"
#include "handlers/comment_handler.h"
#include "handlers/draw_handler.h"
#include "handlers/markup_handler.h"
#include "handlers/search_handler.h"
#include "handlers/text_handler.h"
#include "tests/bus/recording_handler.h"
#include "tests/support/fixture_pdf.h"
#include "tests/support/test_env.h"
#include "ui/main_window/comment_commands.h"
#include "ui/main_window/tab_manager.h"
#include "ui/main_window/wire_manager.h"
#include "ui/menu/file_menu.h"
#include "ui/menu/main_menu.h"
#include "ui/menu/tools_menu.h"
#include "ui/panels/comment_panel.h"
#include "ui/panels/sidebar_panel.h"
#include "ui/statusbar/status_bar.h"
#include "ui/viewer/annotation_gestures.h"
#include "ui/viewer/annotation_layer.h"
#include "ui/viewer/annotation_view.h"
#include "ui/viewer/search_highlighter.h"
#include "ui/viewer/viewer_interaction.h"
#include "ui/viewer/viewer_tools.h"
#include "ui/viewer/viewer_widget.h"
#include "window_rig.h"

using pelmar::CommandRouter;
using pelmar::test::WindowRig;
using pelmar::ui::viewer::ViewerWidget;

namespace {

// How many connections a signal of `sender` has; receivers() is protected, its member pointer is not.
struct ReceiverCount : QObject {
    static int of(const QObject* sender, const char* signal_name) {
        const QMetaObject* meta = sender->metaObject();
        for (int i = 0; i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() != QMetaMethod::Signal || method.name() != signal_name) continue;
            const QByteArray signature = QByteArray("2") + method.methodSignature();
            return (sender->*(&ReceiverCount::receivers))(signature.constData());
        }
        return -1;
    }
};

// The window with the content handlers (markup, search, text, draw, comment) registered beside the rig's own,
// each on the rig's UI state store as the program makes them (the rig's store exists before its window).
class ContentRig {
public:
    explicit ContentRig(bool with_cache = true)
        : rig_([this](CommandRouter& router) {
              pelmar::ui_state::UIStateManager* state = &rig_.state();
              markup_ = std::make_unique<pelmar::MarkupHandler>(&WindowRig::default_bridge(), state);
              search_ = std::make_unique<pelmar::SearchHandler>(&WindowRig::default_bridge(), state);
              text_ = std::make_unique<pelmar::TextHandler>(&WindowRig::default_bridge(), state);
              router.register_handler(QStringLiteral("markup"), markup_.get());
              router.register_handler(QStringLiteral("search"), search_.get());
              router.register_handler(QStringLiteral("text"), text_.get());
              draw_ = std::make_unique<pelmar::DrawHandler>(&WindowRig::default_bridge(), state);
              comment_ = std::make_unique<pelmar::CommentHandler>(&WindowRig::default_bridge(), state);
              router.register_handler(QStringLiteral("draw"), draw_.get());
              router.register_handler(QStringLiteral("comment"), comment_.get());
          }, with_cache) {}
    ~ContentRig() { rig_.destroy_window(); }

    WindowRig& rig() { return rig_; }
    QObject* handler(const QString& key) { return dynamic_cast<QObject*>(rig_.router().get_handler(key)); }
    ViewerWidget* viewer(int tab) { return rig_.window().tab_manager()->find_tab(tab)->viewer; }
    pelmar::SearchHandler& search() { return *search_; }

private:
    std::unique_ptr<pelmar::MarkupHandler> markup_;
    std::unique_ptr<pelmar::SearchHandler> search_;
    std::unique_ptr<pelmar::TextHandler> text_;
    std::unique_ptr<pelmar::DrawHandler> draw_;
    std::unique_ptr<pelmar::CommentHandler> comment_;
    WindowRig rig_;
};

const QList<pelmar::ui::viewer::SearchHighlighter::Hit>& hits_of(ViewerWidget* viewer) {
    return viewer->tools().interaction().search().hits();
}

}  // namespace

class TestUiWiring : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        for (const char* name : {"a.pdf", "b.pdf"})
            QVERIFY(pelmar::test::make_numbered_pdf(dir_.filePath(name), 3));
    }

    void eachTabHasOneConnectionPerSignal_data() {
        QTest::addColumn<QString>("handler");
        QTest::addColumn<QByteArray>("signal");
        const char* rows[][2] = {
            {"markup", "markup_added"},
            {"markup", "multiline_markup_added"},
            {"markup", "markup_cleared"},
            {"text", "text_properties_changed"},
            {"text", "text_property_changed"},
            {"search", "search_hits_ready"},
            {"search", "current_hit_changed"},
            {"search", "search_cleared"},
            {"zoom", "zoom_changed"},
            {"zoom", "fit_width_requested"},
            {"zoom", "fit_page_requested"},
            {"navigation", "scroll_changed"},
            {"navigation", "scroll_to_page_requested"},
            {"document", "document_closed"},
            {"draw", "stroke_begun"},
            {"draw", "stroke_committed"},
            {"draw", "stroke_cancelled"},
            {"draw", "stroke_erased"},
            {"draw", "ink_erased"},
            {"draw", "erase_finished"},
            {"draw", "shape_committed"},
            {"comment", "comment_added"},
            {"comment", "comment_removed"},
            {"comment", "comment_text_changed"},
        };
        for (const auto& row : rows)
            QTest::addRow("%s.%s", row[0], row[1]) << QString::fromLatin1(row[0]) << QByteArray(row[1]);
    }
    void eachTabHasOneConnectionPerSignal() {
        QFETCH(QString, handler);
        QFETCH(QByteArray, signal);
        ContentRig content;
        QObject* sender = content.handler(handler);
        QVERIFY(sender);
        const int one_tab = ReceiverCount::of(sender, signal.constData());
        QVERIFY(one_tab >= 1);
        content.rig().window().new_tab();
        content.rig().window().new_tab();
        QCOMPARE(ReceiverCount::of(sender, signal.constData()), one_tab + 2);
        content.rig().window().close_current_tab();
        content.rig().window().close_current_tab();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(ReceiverCount::of(sender, signal.constData()), one_tab);
    }

    void handlerConnectionsAreCountedPerTab() {
        ContentRig content;
        auto* wiring = content.rig().window().findChild<pelmar::ui::UiWireManager*>();
        QVERIFY(wiring);
        // zoom 3, navigation 3, markup 3, draw 10, comment 4, text 2
        QCOMPARE(wiring->wired_count(), 25);
        content.rig().window().new_tab();
        QCOMPARE(wiring->wired_count(), 50);
        content.rig().window().close_current_tab();
        QVERIFY(!wiring->is_tab_wired(2));
        QVERIFY(wiring->is_tab_wired(1));
    }

    // A highlight and a search in tab A, while tab B is the active one, appear in A's viewer only.
    void markupAndSearchStayInTheirTab() {
        ContentRig content;
        WindowRig& rig = content.rig();
        rig.open_from_cli(dir_.filePath("a.pdf"));
        rig.open_from_cli(dir_.filePath("b.pdf"));
        QCOMPARE(rig.window().tab_manager()->active_tab_id(), 2);
        ViewerWidget* a = content.viewer(1);
        ViewerWidget* b = content.viewer(2);
        QVERIFY(a->has_document() && b->has_document());
        // The end of a load resets the viewer's search marks; this row is about tabs, not that race.
        QTRY_VERIFY(!a->is_loading() && !b->is_loading());

        const pelmar::HandlerResult marked =
            rig.router().issue(400, 1, QStringLiteral("Menu"),
                               {{QStringLiteral("tab_id"), 1},
                                {QStringLiteral("page"), 0},
                                {QStringLiteral("rect"), QRectF(60, 80, 200, 30)}});
        QVERIFY2(marked.ok, qPrintable(marked.error));
        QCOMPARE(a->annotation_layer().count_page(0), 1);
        QCOMPARE(b->annotation_layer().count(), 0);
        QVERIFY(rig.state().state_for_tab(1).modified);
        QVERIFY(!rig.state().state_for_tab(2).modified);

        QSignalSpy finished(&content.search(), &pelmar::SearchHandler::search_finished);
        rig.router().issue_async(
            310, 1, QStringLiteral("SearchPanel"),
            {{QStringLiteral("tab_id"), 1}, {QStringLiteral("query"), QStringLiteral("Page")}});
        QVERIFY(finished.size() == 1 || finished.wait());
        QCOMPARE(finished.first().at(1).toInt(), 1);
        QCOMPARE(hits_of(a).size(), 3);
        QVERIFY(hits_of(b).isEmpty());
    }

    // A pen stroke, a shape and a comment made in tab A while tab B is active appear in A's viewer only.
    void strokesShapesAndCommentsStayInTheirTab() {
        ContentRig content;
        WindowRig& rig = content.rig();
        rig.open_from_cli(dir_.filePath("a.pdf"));
        rig.open_from_cli(dir_.filePath("b.pdf"));
        QCOMPARE(rig.window().tab_manager()->active_tab_id(), 2);
        ViewerWidget* a = content.viewer(1);
        ViewerWidget* b = content.viewer(2);
        const int b_before = b->annotation_layer().count();
        auto gesture = [&](int id, const char* action, QPointF point) {
            return rig.router().issue(id, 1, QStringLiteral("Menu"),
                                      {{QStringLiteral("tab_id"), 1},
                                       {QStringLiteral("action"), QString::fromLatin1(action)},
                                       {QStringLiteral("page"), 0},
                                       {QStringLiteral("point"), point}});
        };
        QVERIFY(gesture(440, "begin", {100, 100}).ok);
        QVERIFY(gesture(440, "extend", {200, 160}).ok);
        QVERIFY(gesture(440, "end", {}).ok);
        const pelmar::HandlerResult note =
            rig.router().issue(520, 1, QStringLiteral("Menu"),
                               {{QStringLiteral("tab_id"), 1},
                                {QStringLiteral("page"), 0},
                                {QStringLiteral("rect"), QRectF(300, 300, 24, 24)}});
        QVERIFY2(note.ok, qPrintable(note.error));
        QCOMPARE(a->annotation_layer().count_page(0), 2);
        QCOMPARE(b->annotation_layer().count(), b_before);
        QVERIFY(rig.state().state_for_tab(1).modified);
        QVERIFY(!rig.state().state_for_tab(2).modified);
    }

    // The comment list shows the active tab's comments: one made in a background tab is not listed, one made
    // in the active tab is, and its text and removal follow.
    // Notes are added, edited and removed as soon as the documents are open, before the viewer's annotation load
    // reached their page: the list shows each note once and follows its edits, with the document cache or
    // without one.
    void commentListFollowsTheActiveTab_data() {
        QTest::addColumn<bool>("with_cache");
        QTest::newRow("document cache") << true;
        QTest::newRow("no document cache") << false;
    }
    void commentListFollowsTheActiveTab() {
        QFETCH(bool, with_cache);
        ContentRig content(with_cache);
        WindowRig& rig = content.rig();
        rig.open_from_cli(dir_.filePath("a.pdf"));
        rig.open_from_cli(dir_.filePath("b.pdf"));
        QListWidget* list = rig.window().sidebar()->comment_panel()->list();
        const int before = list->count();
        auto add_note = [&](int tab) {
            return rig.router().issue(520, tab, QStringLiteral("Menu"),
                                      {{QStringLiteral("tab_id"), tab},
                                       {QStringLiteral("page"), 0},
                                       {QStringLiteral("rect"), QRectF(300, 300, 24, 24)}});
        };
        QVERIFY(add_note(1).ok);
        QCOMPARE(list->count(), before);
        const pelmar::HandlerResult mine = add_note(2);
        QVERIFY(mine.ok);
        // The list is filled again from the active viewer once the event that changed it is done.
        QTRY_COMPARE(list->count(), before + 1);
        const int id = mine.data.value(QStringLiteral("id")).toInt();
        QVERIFY(rig.router()
                    .issue(502, 2, QStringLiteral("Menu"),
                           {{QStringLiteral("id"), id}, {QStringLiteral("text"), QStringLiteral("seen")}})
                    .ok);
        QTRY_VERIFY(list->item(list->count() - 1)->text().contains(QStringLiteral("seen")));
        // Once the load is through, the note is still listed once.
        QTest::qWait(300);
        QCOMPARE(list->count(), before + 1);
        QVERIFY(rig.router().issue(503, 2, QStringLiteral("Menu"), {{QStringLiteral("id"), id}}).ok);
        QTRY_COMPARE(list->count(), before);
    }

    void pageListResultsReachTheStatusBar_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("text");
        QTest::newRow("move") << 0 << "Moved page 1 → 5";
        QTest::newRow("insert") << 1 << "Inserted 3 pages at 3";
        QTest::newRow("duplicate") << 2 << "Duplicated page 7";
        QTest::newRow("failed crop") << 3 << "Crop failed";
        QTest::newRow("extract") << 4 << "Extracted 2 pages → /tmp/out.pdf";
        QTest::newRow("error") << 5 << "[merge] disk full";
    }
    void pageListResultsReachTheStatusBar() {
        QFETCH(int, row);
        QFETCH(QString, text);
        WindowRig rig;
        pelmar::DocumentOpsHandler& ops = rig.document_ops();
        switch (row) {
            case 0:
                emit ops.move_finished(true, 0, 4);
                break;
            case 1:
                emit ops.insert_finished(true, 2, 3);
                break;
            case 2:
                emit ops.duplicate_finished(true, 6);
                break;
            case 3:
                emit ops.crop_finished(false, 0);
                break;
            case 4:
                emit ops.extract_finished(true, "/tmp/out.pdf", 2);
                break;
            default:
                emit ops.doc_op_error("[merge] disk full");
                break;
        }
        QCOMPARE(rig.window().status_bar()->currentMessage(), text);
    }

    void openedFilesJoinTheRecentListOnce() {
        pelmar::test::TempXdg xdg;
        WindowRig rig;
        pelmar::ui::menu::FileMenu* file = rig.window().main_menu()->file_menu();
        file->clear_recent_files();
        rig.open_from_cli(dir_.filePath("a.pdf"));
        rig.open_from_cli(dir_.filePath("b.pdf"));
        rig.window().tab_manager()->close_tab(1);
        rig.open_from_cli(dir_.filePath("a.pdf"));
        QTRY_COMPARE(file->recent_files(), (QStringList{dir_.filePath("a.pdf"), dir_.filePath("b.pdf")}));
    }

    // A document opened at start joins the recent list, but its write to the settings file (a disk sync) waits
    // until the first view is on screen; then the list and the file both hold it.
    void aDocumentOpenedAtStartIsWrittenToTheRecentListAfterTheFirstView() {
        pelmar::test::TempXdg xdg;
        WindowRig rig({}, /*with_cache=*/false);
        pelmar::ui::menu::FileMenu* file = rig.window().main_menu()->file_menu();
        const QString pdf = dir_.filePath("a.pdf");
        auto file_text = [] {
            QFile ini(pelmar::core::settings_file_path());
            return ini.open(QIODevice::ReadOnly) ? QString::fromUtf8(ini.readAll()) : QString();
        };
        rig.open_from_cli(pdf);
        QTRY_VERIFY(rig.window().viewer()->has_document());
        QTest::qWait(100);  // the queued recent-list update has had its turn
        QVERIFY2(!file_text().contains(QStringLiteral("a.pdf")), "the recent list was written before the first view");
        rig.window().finish_start_up();
        QTRY_COMPARE(file->recent_files(), QStringList{pdf});
        QVERIFY(file_text().contains(QStringLiteral("a.pdf")));
    }

    // A Tools-menu Highlight without a selection switches the active viewer to Select; Pen to Draw; a shape
    // entry to Shape with its shape command.
    void toolsMenuDrivesTheActiveViewer() {
        WindowRig rig;
        rig.open_from_cli(dir_.filePath("a.pdf"));  // the entries are on with a document
        pelmar::ui::menu::ToolsMenu* tools = rig.window().main_menu()->tools_menu();
        ViewerWidget* viewer = rig.window().viewer();
        QTRY_VERIFY(tools->highlight_action->isEnabled());
        viewer->set_tool_mode(pelmar::ui::viewer::ToolMode::Hand);
        tools->highlight_action->trigger();
        QCOMPARE(viewer->tool_mode(), pelmar::ui::viewer::ToolMode::Select);
        tools->pen_action->trigger();
        QCOMPARE(viewer->tool_mode(), pelmar::ui::viewer::ToolMode::Draw);
        tools->circle_action->trigger();
        QCOMPARE(viewer->tool_mode(), pelmar::ui::viewer::ToolMode::Shape);
        QCOMPARE(int(viewer->tools().interaction().gestures().shape_command()), 441);
    }

    // The panel's commands name the comment under "id", which the comment handler reads, and send no text.
    void commentMenuSendsTheIdTheHandlerReads_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<int>("command");
        QTest::newRow("reply") << "Reply" << 501;
        QTest::newRow("edit") << "Edit" << 502;
        QTest::newRow("resolve") << "Resolve" << 504;
        QTest::newRow("delete") << "Delete" << 503;
    }
    void commentMenuSendsTheIdTheHandlerReads() {
        QFETCH(QString, entry);
        QFETCH(int, command);
        CommandRouter router;
        router.load_contracts(pelmar::all_contracts());
        pelmar::test::RecordingHandler comments(QStringLiteral("comment"));
        router.register_handler(QStringLiteral("comment"), &comments);
        std::unique_ptr<QMenu> menu(pelmar::ui::main_window::make_comment_menu(&router, 42));
        QStringList texts;
        for (QAction* action : menu->actions())
            texts << (action->isSeparator() ? QString("-") : action->text());
        QCOMPARE(texts, (QStringList{"Reply", "Edit", "-", "Resolve", "-", "Delete"}));
        for (QAction* action : menu->actions())
            if (action->text() == entry) action->trigger();
        QCOMPARE(comments.received.size(), 1);
        const pelmar::Signal& s = comments.received.first();
        QCOMPARE(int(s.id), command);
        QCOMPARE(s.source, QString("CommentPanel"));
        QCOMPARE(s.payload.value("id").toInt(), 42);
        QCOMPARE(s.payload.value("comment_id").toInt(), 42);
        QVERIFY(!s.payload.contains("text"));
    }

private:
    QTemporaryDir dir_;
};

QTEST_MAIN(TestUiWiring)
#include "test_ui_wiring.moc"
