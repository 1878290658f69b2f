// The sidebar, find panel, bookmark tree and dialogs joined to the window: the panels' requests become
// commands, the UI state and the search handler's results of the active tab reach the panels, and the menus'
// dialog hooks and the settings command open the real dialogs.
#include <QListWidget>
#include <QMenu>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QTest>

#include "handlers/search_handler.h"
#include "handlers/settings_handler.h"
#include "tests/bus/recording_handler.h"
#include "tests/support/fixture_pdf.h"
#include "tests/support/modal_dialog.h"
#include "tests/support/test_env.h"
#include "ui/base/prompts.h"
#include "ui/dialogs/crop_dialog.h"
#include "ui/dialogs/extract_dialog.h"
#include "ui/main_window/bookmark_manager.h"
#include "ui/main_window/tab_manager.h"
#include "ui/menu/command_menus.h"
#include "ui/menu/main_menu.h"
#include "ui/panels/bookmark_sidebar.h"
#include "ui/panels/comment_panel.h"
#include "ui/panels/search_panel.h"
#include "ui/panels/sidebar_panel.h"
#include "ui/panels/thumbnail_panel.h"
#include "ui/toolbar/search_toolbar.h"
#include "ui/viewer/viewer_interaction.h"
#include "ui/viewer/viewer_tools.h"
#include "ui/viewer/viewer_widget.h"
#include "window_rig.h"

using pelmar::CommandRouter;
using pelmar::test::WindowRig;
using pelmar::ui::panels::CommentData;
using pelmar::ui::panels::SearchPanel;

namespace {

// A program handler that also keeps every command it is given.
template <typename Handler>
class Recorded : public Handler {
public:
    using Handler::Handler;
    // The signal is stored before the real handler runs, so a command the handler rejects still
    // counts as given. The handler's own result goes back unchanged, which lets the router act as
    // it would without the recorder.
    pelmar::HandlerResult on_signal(const pelmar::Signal& s) override {
        received << s;
        return Handler::on_signal(s);
    }
    QList<pelmar::Signal> received;
};

// The window with the search and settings handlers of the program, the search and navigation handlers
// keeping the commands they are given, and a recording "comment" handler (the comment handler is not part of
// this build), each made on the rig's UI state store before the window.
class PanelRig {
public:
    // The callback uses rig_ while handing it the handlers, so the rig must have its state store
    // ready before it runs the callback. The router is given raw pointers; ownership stays with
    // this class.
    PanelRig()
        : rig_([this](CommandRouter& router) {
              search_ = std::make_unique<Recorded<pelmar::SearchHandler>>(&WindowRig::default_bridge(),
                                                                          &rig_.state());
              navigation_ = std::make_unique<Recorded<pelmar::NavigationHandler>>(
                  &WindowRig::default_bridge(), &rig_.state());
              router.register_handler(QStringLiteral("search"), search_.get());
              router.register_handler(QStringLiteral("navigation"), navigation_.get());
              router.register_handler(QStringLiteral("settings"), &settings_);
              router.register_handler(QStringLiteral("comment"), &comments_);
          }) {}
    // A destructor's body runs before any member is destroyed, so the window goes while the
    // handlers and the state store it is joined to still exist.
    ~PanelRig() { rig_.destroy_window(); }

    WindowRig& rig() { return rig_; }
    pelmar::ui::MainWindow& window() { return rig_.window(); }
    pelmar::SearchHandler& search() { return *search_; }
    pelmar::test::RecordingHandler& comments() { return comments_; }
    // Called after a document is opened, so that commands sent by the opening itself do not enter
    // the counts a test checks.
    void forget_received() {
        search_->received.clear();
        navigation_->received.clear();
        comments_.received.clear();
    }
    // Every command the search, navigation and comment handlers were given, in that order.
    QList<pelmar::Signal> received() const {
        // The lists are joined handler by handler, so the order between two handlers says nothing
        // about which command came first. Commands given to settings_ are not recorded and do not
        // appear here.
        return search_->received + navigation_->received + comments_.received;
    }
    pelmar::ui::panels::ThumbnailPanel* thumbnails() { return window().sidebar()->thumbnail_panel(); }
    pelmar::ui::panels::CommentPanel* comment_list() { return window().sidebar()->comment_panel(); }
    // The tab must exist, as the result of find_tab is used unchecked. In these tests the first
    // tab has id 1 and the second id 2.
    pelmar::ui::viewer::ViewerWidget* viewer(int tab) {
        return window().tab_manager()->find_tab(tab)->viewer;
    }

private:
    // Both pointers are empty until the constructor's callback fills them, because these handlers
    // need the rig's state store.
    std::unique_ptr<Recorded<pelmar::SearchHandler>> search_;
    std::unique_ptr<Recorded<pelmar::NavigationHandler>> navigation_;
    pelmar::SettingsHandler settings_;
    pelmar::test::RecordingHandler comments_{QStringLiteral("comment")};
    // Declared after the handlers because members are built in declaration order: the callback
    // passed to rig_ assigns search_ and navigation_ and registers settings_ and comments_, which
    // must be constructed by then. Destruction runs the other way, so the pointers held by the
    // router stay valid for as long as the rig lives.
    WindowRig rig_;
};

// The commands among `received` with id `id`.
QList<pelmar::Signal> with_id(const QList<pelmar::Signal>& received, int id) {
    QList<pelmar::Signal> found;
    // Matches keep their order. An id that was not received gives an empty list, so callers check
    // the size before they use first().
    for (const pelmar::Signal& s : received)
        if (int(s.id) == id) found << s;
    return found;
}

// The Qt prompts, except that links and folders to open are only noted.
class NotedUrls : public pelmar::ui::base::QtPrompts {
public:
    // The prompts are shared by the whole process, so the object installs itself for its own
    // lifetime and the destructor puts the earlier ones back. Nested objects must end in reverse
    // order, or the wrong prompts would be restored.
    NotedUrls() { previous_ = pelmar::ui::base::set_prompts(this); }
    ~NotedUrls() override { pelmar::ui::base::set_prompts(previous_); }
    void open_url(const QUrl& url) override { urls << url; }
    QList<QUrl> urls;

private:
    // Only remembered for restoring, not owned or deleted here.
    pelmar::ui::base::Prompts* previous_ = nullptr;
};

// Runs one search in the given tab and returns once the handler reports the end. A QVERIFY that
// fails in a helper leaves only the helper: the failure is recorded, but the calling test goes on.
void search_in(PanelRig& panels, int tab, const QString& query) {
    // The spy must exist before the command is issued, since the search may finish during the
    // call. For the same reason the size is tested first: wait() only notices a signal that
    // arrives after it starts.
    QSignalSpy finished(&panels.search(), &pelmar::SearchHandler::search_finished);
    panels.rig().router().issue_async(310, tab, QStringLiteral("SearchPanel"),
                                      {{QStringLiteral("tab_id"), tab}, {QStringLiteral("query"), query}});
    QVERIFY(finished.size() == 1 || finished.wait());
}

}  // namespace

// Each test builds its own PanelRig, so tab ids start at 1 and the recorders start empty; the
// temporary directory and its PDFs are what the tests share. Most checks emit a panel's signal
// directly or change the state store, and so test the window's connections rather than mouse
// handling inside the panels.
class TestPanelWiring : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this once before the tests and runs none of them if it fails. The page counts
    // differ, 3 and 5, so a panel's count tells which of two tabs it is showing.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        QVERIFY(pelmar::test::make_numbered_pdf(dir_.filePath("three.pdf"), 3));
        QVERIFY(pelmar::test::make_numbered_pdf(dir_.filePath("five.pdf"), 5));
    }

    // The request column picks the case in the test's switch. The payload column lists only the
    // keys to check, so a command may carry more than its row names.
    void panelRequestsBecomeCommands_data() {
        QTest::addColumn<int>("request");
        QTest::addColumn<int>("command");  // 0: nothing is issued
        QTest::addColumn<QString>("source");
        QTest::addColumn<QVariantMap>("payload");
        // The page number passes through unchanged: a request for 2 becomes a payload of 2.
        QTest::newRow("thumbnail click") << 0 << 374 << "ThumbnailPanel" << QVariantMap{{"page", 2}};
        // A double click opens the note's popup in the viewer (where its text is edited), not a text-less edit.
        QTest::newRow("comment double click") << 1 << 0 << "" << QVariantMap{};
        QTest::newRow("search") << 2 << 310 << "SearchPanel"
                                << QVariantMap{{"query", "Page"}, {"case", true}, {"whole", false}};
        QTest::newRow("empty search") << 3 << 0 << "" << QVariantMap{};
        // Stepping through hits arrives with the source Keyboard, whereas the panel's query and
        // clear requests arrive as SearchPanel.
        QTest::newRow("next hit") << 4 << 237 << "Keyboard" << QVariantMap{};
        QTest::newRow("previous hit") << 5 << 238 << "Keyboard" << QVariantMap{};
        QTest::newRow("clear") << 6 << 310 << "SearchPanel" << QVariantMap{{"action", "clear"}};
        // A click goes to the comment: the navigation handler is given it (no longer dropped by the router).
        QTest::newRow("comment click") << 7 << 379 << "CommentPanel" << QVariantMap{{"comment_id", 7}};
    }
    void panelRequestsBecomeCommands() {
        QFETCH(int, request);
        QFETCH(int, command);
        QFETCH(QString, source);
        QFETCH(QVariantMap, payload);
        PanelRig panels;
        panels.rig().open_from_cli(dir_.filePath("three.pdf"));
        SearchPanel* find = panels.window().search_panel();
        QVERIFY(find);
        // From here on the recorders hold only what the emitted request causes.
        panels.forget_received();
        switch (request) {
            case 0:
                emit panels.thumbnails()->goto_page_requested(2);
                break;
            case 1:
                emit panels.comment_list()->comment_double_clicked(7);
                break;
            case 2:
                emit find->search_requested(QStringLiteral("Page"), true, false);
                break;
            case 3:
                emit find->search_requested(QString(), false, false);
                break;
            case 4:
                emit find->next_hit_requested();
                break;
            case 5:
                emit find->prev_hit_requested();
                break;
            case 6:
                emit find->clear_requested();
                break;
            // Takes request 7, the comment click row.
            default:
                emit panels.comment_list()->comment_clicked(7);
                break;
        }
        // Read straight after the emit, with no turn of the event loop between, so a command has
        // to reach its handler during the emit to be seen.
        const QList<pelmar::Signal> received = panels.received();
        // For these rows the whole list must be empty, so a command with any id at the three
        // recorded handlers fails the row.
        if (command == 0) {
            QCOMPARE(received.size(), 0);
            return;
        }
        // Other ids may accompany the expected one, but the expected one must come exactly once; a
        // doubled connection would give 2 here.
        const QList<pelmar::Signal> sent = with_id(received, command);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().source, source);
        for (auto it = payload.cbegin(); it != payload.cend(); ++it)
            QCOMPARE(sent.first().payload.value(it.key()), it.value());
        // A query and a clear share command 310 and differ only in payload. The search row has no
        // action key and skips this check; the clear row has one, and a query beside it would make
        // the command ambiguous.
        if (command == 310 && payload.contains("action")) QVERIFY(!sent.first().payload.contains("query"));
    }

    // The panel's context menu issues the chosen entry's command for the comment it was opened on.
    void commentContextMenuIssuesTheEntry() {
        PanelRig panels;
        // Set up before the emit, because the menu is open only while the emit is being handled.
        // If no entry reads exactly "Delete", nothing is triggered and the count below is 0
        // instead of 1.
        pelmar::test::when_popup<QMenu>([](QMenu* menu) {
            for (QAction* action : menu->actions())
                if (action->text() == QLatin1String("Delete")) action->trigger();
            // Triggering an action from code does not close its menu, so it is closed by hand to
            // end the popup.
            menu->close();
        });
        emit panels.comment_list()->comment_context_menu_requested(9, QPoint(40, 40));
        QCOMPARE(panels.comments().received.size(), 1);
        QCOMPARE(int(panels.comments().received.first().id), 503);
        // The comment's number travels under "id" here, while the click command 379 uses
        // "comment_id".
        QCOMPARE(panels.comments().received.first().payload.value("id").toInt(), 9);
    }

    void pageStateReachesTheThumbnailsOfTheActiveTab() {
        PanelRig panels;
        auto* thumbnails = panels.thumbnails();
        panels.rig().open_from_cli(dir_.filePath("three.pdf"));
        QCOMPARE(thumbnails->page_count(), 3);
        QVERIFY(thumbnails->isEnabled());
        panels.rig().open_from_cli(dir_.filePath("five.pdf"));
        QCOMPARE(panels.window().tab_manager()->active_tab_id(), 2);
        QCOMPARE(thumbnails->page_count(), 5);

        // The patch goes to the active tab's state, so the five-page document's thumbnails must
        // follow it.
        pelmar::ui_state::UIStatePatch patch;
        patch.current_page = 4;
        panels.rig().state().update(patch);
        QCOMPARE(thumbnails->current_page(), 4);

        QPixmap pixmap(30, 40);
        pixmap.fill(Qt::red);
        // The index is a zero-based list row: 1 fills the icon of the second thumbnail.
        panels.rig().state().emit_thumbnail_ready(1, pixmap);
        QVERIFY(!thumbnails->list()->item(1)->icon().isNull());

        // Nothing is reloaded; the panel has to take the count of 3 from the state of the tab that
        // becomes active.
        panels.window().tab_manager()->set_active(1);
        QCOMPARE(thumbnails->page_count(), 3);

        panels.window().close_current_document();  // the tab empties
        QCOMPARE(thumbnails->page_count(), 0);
        QVERIFY(!thumbnails->isEnabled());
    }

    void sidebarVisibilityFollowsTheState() {
        // Declared before the rig, so it is in force while the window is built and until it is
        // gone.
        pelmar::test::TempXdg xdg;
        PanelRig panels;
        auto* sidebar = panels.window().sidebar();
        // The window is never shown in this test, so isVisible() would be false throughout.
        // isHidden() reports only whether the sidebar itself was hidden.
        QVERIFY(!sidebar->isHidden());
        pelmar::ui_state::UIStatePatch hide;
        hide.sidebar_visible = false;
        panels.rig().state().update(hide);
        QVERIFY(sidebar->isHidden());
        pelmar::ui_state::UIStatePatch show;
        show.sidebar_visible = true;
        panels.rig().state().update(show);
        QVERIFY(!sidebar->isHidden());
    }

    void commentStateReachesTheList() {
        PanelRig panels;
        QListWidget* list = panels.comment_list()->list();
        auto& state = panels.rig().state();
        // The first field is the comment's id, which the list keeps under Qt::UserRole and which
        // updates and removals go by.
        CommentData first{1, 2, "Note", "Ann", "first words", {}, {}, false};
        CommentData second{2, 4, "Note", "", "second", {}, {}, false};
        state.set_comments({first, second});
        QCOMPARE(list->count(), 2);
        // The new entry lands in the last row although its second field, 0, is below the 2 and 4
        // of the others: the list keeps the order of arrival.
        state.add_comment({3, 0, "Note", "Bo", "third", {}, {}, false});
        QCOMPARE(list->count(), 3);
        QCOMPARE(list->item(2)->data(Qt::UserRole).toInt(), 3);
        first.text = QStringLiteral("changed words");
        state.update_comment(first);
        // Only the end is compared, because the row's text has more in front of the comment's
        // words.
        QVERIFY(list->item(0)->text().endsWith(QLatin1String("changed words")));
        // Removal goes by id, not row: taking out id 2 empties the middle row, and id 3 moves up
        // from row 2 to row 1.
        state.remove_comment(2);
        QCOMPARE(list->count(), 2);
        QCOMPARE(list->item(1)->data(Qt::UserRole).toInt(), 3);
    }

    // A search in a background tab leaves the find panel alone; one in the active tab fills it, and choosing
    // a hit in the panel makes it the active viewer's current hit.
    void findPanelShowsTheActiveTabsSearch() {
        PanelRig panels;
        panels.rig().open_from_cli(dir_.filePath("three.pdf"));
        panels.rig().open_from_cli(dir_.filePath("five.pdf"));
        QCOMPARE(panels.window().tab_manager()->active_tab_id(), 2);
        SearchPanel* find = panels.window().search_panel();
        // The end of a load resets the viewer's search marks; this row is about tabs, not that race.
        QTRY_VERIFY(!panels.viewer(1)->is_loading() && !panels.viewer(2)->is_loading());

        // Tab 2 is active, so this search runs in the background and must leave both the hit count
        // and the query of the panel as they were.
        search_in(panels, 1, QStringLiteral("Page"));
        QCOMPARE(find->hit_count(), 0);
        QCOMPARE(find->last_query(), QString());

        search_in(panels, 2, QStringLiteral("Page"));
        // Each numbered page holds the word once, so five pages give five hits.
        QCOMPARE(find->hit_count(), 5);
        // Hits are counted from 0, so 3 is the fourth of five. The choice must reach the handler,
        // come back to the panel and mark the hit in tab 2's viewer, while tab 1's viewer stays on
        // the first hit of its own search.
        emit find->hit_selected(3);
        QCOMPARE(panels.search().current_hit(), 3);
        QCOMPARE(find->current_hit(), 3);
        QCOMPARE(panels.viewer(2)->tools().interaction().search().current(), 3);
        QCOMPARE(panels.viewer(1)->tools().interaction().search().current(), 0);

        // Tab 1 was searched earlier, yet its hits are not brought back on the switch: the panel
        // is cleared, and -1 means no current hit.
        panels.window().tab_manager()->set_active(1);
        QCOMPARE(find->hit_count(), 0);
        QCOMPARE(find->current_hit(), -1);
    }

    void findPanelLivesInTheFindBar() {
        PanelRig panels;
        pelmar::ui::toolbar::SearchToolbar* bar = panels.window().search_toolbar();
        SearchPanel* find = panels.window().search_panel();
        QVERIFY(find);
        QCOMPARE(find->parentWidget(), bar);
        bar->set_panel_vertical(true);
        QCOMPARE(find->layout_mode(), SearchPanel::LayoutMode::Vertical);
        // Shown first, so that the bar being hidden afterwards can only come from the close
        // request and not from how it started.
        bar->show();
        emit find->close_requested();
        QVERIFY(bar->isHidden());
    }

    void bookmarkTreeFollowsTheControllerAndMovesTheViewer() {
        const QString path = dir_.filePath("outline.pdf");
        QString error;
        // The titles are deliberately out of page order, which shows that the tree keeps the
        // outline's order instead of sorting by page.
        QVERIFY2(pelmar::test::make_outline_pdf(path, 5, {{"Four", 4}, {"Two", 2}}, &error),
                 qPrintable(error));
        PanelRig panels;
        auto& w = panels.window();
        w.resize(900, 700);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        panels.rig().open_from_cli(path);
        QTreeWidget* tree = w.bookmark_sidebar()->tree();
        // The outline is read once the first page is on screen and the engine is free: a while, on a busy
        // machine.
        QTRY_COMPARE_WITH_TIMEOUT(tree->topLevelItemCount(), 2, 30000);
        QCOMPARE(tree->topLevelItem(0)->text(0), QString("Four"));

        // The entry points to page 4 counted from 1, while the viewer counts from 0, so the
        // expected page is 3.
        emit tree->itemClicked(tree->topLevelItem(0), 0);
        QTRY_COMPARE(w.viewer()->current_page(), 3);

        // The new tab has no document, so the tree must empty rather than keep the previous tab's
        // outline.
        w.new_tab();
        QCOMPARE(tree->topLevelItemCount(), 0);
    }

    void bookmarkDockIsToggledFromTheViewMenu() {
        PanelRig panels;
        auto& w = panels.window();
        // A QDockWidget ticks its toggle action when it gets a show event, which a dock inside an
        // unshown window would not receive.
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QMenu* show_hide = w.main_menu()->view_menu()->panels_menu;
        // The dock is made when its entry is first chosen, and its own toggle then takes the entry's place.
        QVERIFY(!w.findChild<pelmar::ui::panels::BookmarkSidebar*>());
        // Bookmarks, then the tag docks, after the window's own entries.
        const QList<QAction*> entries = show_hide->actions();
        // Positions 0 to 2 are the window's own entries, 3 is Bookmarks, and 4 and 5 are the tag
        // docks. A new entry ahead of them shifts the indexes used below.
        QCOMPARE(entries.size(), 6);
        QAction* entry = entries.at(3);
        QCOMPARE(entry->text(), QString("Bookmarks"));
        QCOMPARE(entries.at(4)->text(), QString("Tag Structure"));
        QCOMPARE(entries.at(5)->text(), QString("Find and Replace Tags"));
        QVERIFY(entry->isEnabled() && entry->isCheckable() && !entry->isChecked());
        entry->trigger();
        auto* dock = w.findChild<pelmar::ui::panels::BookmarkSidebar*>();
        QVERIFY(dock && !dock->isHidden());
        QCOMPARE(w.dockWidgetArea(dock), Qt::LeftDockWidgetArea);
        QAction* toggle = dock->toggleViewAction();
        // The swap must happen in place: the dock's toggle sits at index 3 and the first entry is
        // gone, otherwise the menu would list the dock twice or in another position.
        QCOMPARE(show_hide->actions().at(3), toggle);
        QVERIFY(!show_hide->actions().contains(entry));
        QVERIFY(toggle->isEnabled() && toggle->isChecked());
        toggle->trigger();
        QVERIFY(dock->isHidden());
        toggle->trigger();
        QVERIFY(!w.bookmark_sidebar()->isHidden());
    }

    void dialogHooksReturnTheDialogsChoice_data() {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("confirmed") << true;
        QTest::newRow("closed") << false;
    }
    void dialogHooksReturnTheDialogsChoice() {
        QFETCH(bool, confirm);
        PanelRig panels;
        // Installed before the dialog runs, because confirming an extraction opens the output
        // folder, which would otherwise start a file manager on the desktop.
        NotedUrls opened;
        const auto& hooks = pelmar::ui::base::dialog_hooks();
        QVERIFY(hooks.extract_pages && hooks.crop_pages && hooks.edit_shortcuts);

        // Registered before the hook is called: the hook returns only after its dialog has closed,
        // so nothing placed after the call could answer it.
        pelmar::test::when_modal<pelmar::ui::dialogs::ExtractDialog>([confirm](auto* dialog) {
            if (confirm)
                dialog->on_extract_clicked();
            else
                dialog->reject();
        });
        const auto extract =
            hooks.extract_pages(&panels.window(), {dir_.filePath("three.pdf"), 3, 1, QSizeF(595, 842)});
        // A rejected dialog yields an empty optional, so the result's fields are read only in the
        // confirmed row.
        QCOMPARE(extract.has_value(), confirm);
        if (confirm) {
            QCOMPARE(extract->pages, QList<int>{1});  // the current page by default
            QCOMPARE(extract->base_name, QString("three"));
            QVERIFY(QFileInfo(extract->output_folder).isDir());
            QCOMPARE(opened.urls, QList<QUrl>{QUrl::fromLocalFile(extract->output_folder)});
        } else {
            QVERIFY(opened.urls.isEmpty());
        }

        pelmar::test::when_modal<pelmar::ui::dialogs::CropDialog>([confirm](auto* dialog) {
            if (confirm)
                dialog->on_apply_clicked();
            else
                dialog->reject();
        });
        // The request describes a page of 595 by 842, three pages in all, with page 2 current.
        // Applying it untouched gives page 2 and the full page rectangle.
        const auto crop = hooks.crop_pages(&panels.window(), {QSizeF(595, 842), 3, 2});
        QCOMPARE(crop.has_value(), confirm);
        if (confirm) {
            QCOMPARE(crop->pages, QList<int>{2});
            QCOMPARE(crop->rect, QRectF(0, 0, 595, 842));
        }
    }

    // The Help menu's shortcut editor hook and the settings command each open their dialog over the window.
    void dialogsOpenOverTheWindow_data() {
        QTest::addColumn<bool>("settings");
        QTest::addColumn<QString>("dialog_class");
        QTest::newRow("shortcut editor") << false << "pelmar::ui::dialogs::ShortcutEditorDialog";
        QTest::newRow("settings") << true << "pelmar::ui::dialogs::SettingsDialog";
    }
    void dialogsOpenOverTheWindow() {
        QFETCH(bool, settings);
        QFETCH(QString, dialog_class);
        pelmar::test::TempXdg xdg;
        PanelRig panels;
        QWidget* parent = nullptr;
        QString shown;
        // Waiting for plain QDialog lets one callback serve both rows. The values are copied out
        // while the dialog is open, and reject() then lets the blocked call return.
        pelmar::test::when_modal<QDialog>([&parent, &shown](QDialog* dialog) {
            parent = dialog->parentWidget();
            shown = QString::fromLatin1(dialog->metaObject()->className());
            dialog->reject();
        });
        if (settings)
            panels.rig().router().issue_async(1359, 0, QStringLiteral("Menu"), {});
        else
            pelmar::ui::base::dialog_hooks().edit_shortcuts(&panels.window(),
                                                            panels.window().shortcut_registry());
        // If no dialog opened, shown is still empty and this comparison fails.
        QCOMPARE(shown, dialog_class);
        QCOMPARE(parent, &panels.window());
    }

private:
    // Lives as long as the test object, so the PDFs made in initTestCase stay available to every
    // test; the directory is deleted with it.
    QTemporaryDir dir_;
};

QTEST_MAIN(TestPanelWiring)
#include "test_panel_wiring.moc"
