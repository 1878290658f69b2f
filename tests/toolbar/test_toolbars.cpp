// The toolbars: zoom box parsing, mode and layout clicks, the document operations buttons, and the greying of
// the buttons that need a document.
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QSignalSpy>
#include <QTest>

#include "tests/menu/menu_rig.h"
#include "tests/support/test_env.h"
#include "ui/menu/command_menus.h"
#include "ui/menu/file_menu.h"
#include "ui/menu/main_menu.h"
#include "ui/toolbar/doc_ops_toolbar.h"
#include "ui/toolbar/main_toolbar.h"
#include "ui/toolbar/mode_toolbars.h"
#include "ui/toolbar/search_toolbar.h"
#include "ui/toolbar/toolbar_manager.h"
#include "ui/toolbar/zoom_toolbar.h"
#include "ui/viewer/viewer_widget.h"

using namespace pelmar;
using namespace pelmar::ui::toolbar;

namespace {

// Drives the toolbars the way a user does, by key presses and action triggers, and checks which
// commands reach a recording router. Most cases build a Window, put a toolbar or a whole
// ToolbarManager on it, and read the id, source and payload of the last received signal. The tab
// number travels from the window's active_tab_id property into those signals. The crop hook and
// the find panel factory are shared by the whole program, so a case that sets one empties it again
// before it ends.
constexpr int kTab = 4;

// A find panel that records the layout the bar asks of it (1 vertical).
class LaidOutPanel : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    // Q_INVOKABLE lets a caller that holds only a QWidget pointer reach this method by name
    // through the meta-object.
    Q_INVOKABLE void set_layout_mode(int value) { mode = value; }
    // Starts at 0, so a value of 1 proves that the bar made the call.
    int mode = 0;
};

// The router is declared before the window and so is destroyed after it: toolbars owned by the
// window never outlive the router they point to.
struct Window {
    Window() { window.setProperty("active_tab_id", kTab); }
    test::RecordingRouter rec;
    QMainWindow window;
};

}  // namespace

// QTest runs the private slots as separate cases and calls zoomBox once for each row of
// zoomBox_data, so state that must be fresh lives in a local Window, not in this class.
class TestToolbars : public QObject {
    Q_OBJECT
private slots:
    // An id of 0 means that no command may be sent. The percent column is compared only for id
    // 307; in the other rows its 0.0 is a filler.
    void zoomBox_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<uint>("id");
        QTest::addColumn<double>("percent");
        QTest::newRow("preset 200%") << "200%" << 307u << 200.0;
        // Blanks on both sides and the sign are dropped: the command must carry percent 62.5 and
        // factor 0.625.
        QTest::newRow("typed with blanks") << "  62.5% " << 307u << 62.5;
        QTest::newRow("two per-cent signs") << "12%%" << 307u << 12.0;
        QTest::newRow("fit width") << "Fit Width" << 306u << 0.0;
        // Differs from the preset in letter case alone. Nothing may be sent and the text must stay
        // as typed, so a match that ignores case would fail this row.
        QTest::newRow("fit width lower case") << "fit width" << 0u << 0.0;
        QTest::newRow("fit page") << "Fit Page" << 354u << 0.0;
        QTest::newRow("actual size") << "Actual Size" << 309u << 0.0;
        QTest::newRow("zero") << "0" << 0u << 0.0;
        QTest::newRow("negative") << "-50%" << 0u << 0.0;
        // The comma is not read as a decimal point or skipped: the text gives neither 1.5 nor 15,
        // but no command at all.
        QTest::newRow("decimal comma") << "1,5" << 0u << 0.0;
        QTest::newRow("letters") << "big" << 0u << 0.0;
        QTest::newRow("empty") << "" << 0u << 0.0;
    }

    void zoomBox() {
        QFETCH(QString, text);
        QFETCH(uint, id);
        QFETCH(double, percent);
        Window w;
        // Made on the heap because the window, as its parent, deletes it.
        auto* zoom = new ZoomToolbar(&w.rec.router, &w.window);
        zoom->combo->setEditText(text);
        // A real Return: the combo box's own matching runs too, as it does for the user.
        QTest::keyClick(zoom->combo->lineEdit(), Qt::Key_Return);
        // Refused text sends nothing and stays in the box, so the user can correct it.
        if (id == 0) {
            QVERIFY(w.rec.received().isEmpty());
            QCOMPARE(zoom->combo->currentText(), text);
            return;
        }
        // Exactly one: a Return that reached the router through both the line edit and the combo
        // box would count 2 here.
        QCOMPARE(w.rec.received().size(), 1);
        const Signal s = w.rec.last();
        QCOMPARE(s.id, CommandId(id));
        QCOMPARE(s.source, QStringLiteral("ZoomToolbar"));
        QCOMPARE(s.tab, TabId(kTab));
        if (id == 307) {
            QCOMPARE(s.payload.value(QStringLiteral("percent")).toDouble(), percent);
            QCOMPARE(s.payload.value(QStringLiteral("factor")).toDouble(), percent / 100.0);
        }
    }

    // Each zoom button reaches the zoom handler through the real command table.
    void zoomCommandsAreAdmitted() {
        // A router filled with the full contract table, unlike the recording one; only the source
        // check is asked, no command is run.
        CommandRouter router;
        router.load_contracts(all_contracts());
        // These ids must be in the table, because the result of lookup is dereferenced before the
        // check. They include the four that zoomBox expects.
        for (CommandId id : {300u, 301u, 306u, 307u, 309u, 354u})
            QVERIFY2(router.check_source(*router.lookup(id), QStringLiteral("ZoomToolbar")),
                     qPrintable(QString::number(id)));
    }

    void zoomPresetsAndLabel() {
        Window w;
        // Declared after the Window, so it is destroyed first and leaves its parent before the
        // parent deletes its children. The other toolbars on the stack rely on the same order.
        ZoomToolbar zoom(&w.rec.router, &w.window);
        QCOMPARE(zoom.combo->count(), 13);
        QCOMPARE(zoom.combo->currentText(), QStringLiteral("100%"));
        // Emitting the signal does not change the current text, which is still 100%, so a factor
        // of 2.0 can come only from the index 7.
        emit zoom.combo->activated(7);
        QCOMPARE(w.rec.last().payload.value(QStringLiteral("factor")).toDouble(), 2.0);
        // 137% is not a preset: it is shown without being added, so the count stays 13. The single
        // received signal below shows that writing the label sends no zoom command back.
        zoom.set_zoom_label(QStringLiteral("137%"));
        QCOMPARE(zoom.combo->currentText(), QStringLiteral("137%"));
        QCOMPARE(zoom.combo->count(), 13);
        QCOMPARE(w.rec.received().size(), 1);
        zoom.set_zoom_enabled(false);
        QVERIFY(!zoom.combo->isEnabled() && !zoom.zoom_in_action->isEnabled() &&
                !zoom.zoom_out_action->isEnabled());
    }

    void modeAndLayoutClicks() {
        Window w;
        ModeToolbar mode(&w.rec.router, &w.window);
        NavigationToolbar layout(&w.rec.router, &w.window);
        QSignalSpy selected(&mode, &ModeToolbar::mode_selected);
        QSignalSpy changed(&layout, &NavigationToolbar::layout_mode_changed);
        QVERIFY(mode.hand_action->isChecked());
        QVERIFY(layout.single_continuous_action->isChecked());
        mode.draw_action->trigger();
        QCOMPARE(w.rec.last().id, CommandId(1378));
        QCOMPARE(w.rec.last().source, QStringLiteral("ModeToolbar"));
        // The whole map is compared, so an extra key would fail too.
        QCOMPARE(w.rec.last().payload,
                 (QVariantMap{{QStringLiteral("mode"), 1378u}, {QStringLiteral("tab_id"), kTab}}));
        // Two numberings meet here: the payload carries the command id 1378, while the toolbar's
        // own signal carries 3 for the same mode.
        QCOMPARE(selected.value(0).value(0).toInt(), 3);
        QCOMPARE(mode.hand_action->toolTip(), QStringLiteral("Hand Tool (H)"));
        QCOMPARE(layout.two_up_cover_action->toolTip(), QStringLiteral("Two-Up Cover"));
        // Triggered twice on purpose: a click on the layout that is already checked must still
        // send its command and emit its signal, hence the 2 changes below.
        layout.two_up_cover_action->trigger();
        layout.two_up_cover_action->trigger();
        QCOMPARE(w.rec.last().id, CommandId(359));
        QCOMPARE(w.rec.last().source, QStringLiteral("Toolbar"));
        QCOMPARE(changed.size(), 2);
        QCOMPARE(changed.value(0).value(0).toInt(), 4);
        // From here on set_active_mode may only move the check mark; a changed count would mean
        // that showing a mode also asks for it.
        const int before = w.rec.received().size();
        // Numbers without a mode are ignored, and the draw button checked by the earlier click
        // stays checked.
        mode.set_active_mode(7);
        mode.set_active_mode(-1);
        QVERIFY(mode.draw_action->isChecked());
        mode.set_active_mode(2);
        QVERIFY(mode.text_action->isChecked());
        QCOMPARE(selected.size(), 1);
        QCOMPARE(w.rec.received().size(), before);
    }

    // The buttons promise a blank page; before, they sent the insert-a-file commands without a file, which
    // always failed.
    void insertBeforeAndAfterSendABlankPage() {
        Window w;
        DocumentOpsToolbar ops(&w.rec.router, &w.window);
        ops.insert_before_action->trigger();
        QCOMPARE(w.rec.last().id, CommandId(139));
        QCOMPARE(w.rec.last().source, QStringLiteral("DocOpsToolbar"));
        // Both buttons send command 139 and differ in the position: 0 for before and 1 for after.
        QCOMPARE(w.rec.last().payload.value(QStringLiteral("at")).toInt(), 0);
        QCOMPARE(w.rec.last().payload.value(QStringLiteral("width")).toInt(), 595);
        ops.insert_after_action->trigger();
        QCOMPARE(w.rec.last().id, CommandId(139));
        QCOMPARE(w.rec.last().payload.value(QStringLiteral("at")).toInt(), 1);
    }

    void insertPdfAsksForTheFile() {
        Window w;
        test::FakePrompts prompts;
        DocumentOpsToolbar ops(&w.rec.router, &w.window);
        ops.insert_pdf_action->trigger();
        // No file was queued in the prompts, which is a cancelled choice: the command must not go
        // out without a path.
        QVERIFY(w.rec.received().isEmpty());
        prompts.files << QStringLiteral("/in/other.pdf");
        ops.insert_pdf_action->trigger();
        QCOMPARE(w.rec.last().id, CommandId(134));
        QCOMPARE(w.rec.last().payload.value(QStringLiteral("src_path")).toString(),
                 QStringLiteral("/in/other.pdf"));
    }

    void extractAndCropWithoutDocument() {
        Window w;
        test::FakePrompts prompts;
        DocumentOpsToolbar ops(&w.rec.router, &w.window);
        ops.extract_action->trigger();
        // The refusal is a message to the user, and the check at the end confirms that no command
        // went with it.
        QCOMPARE(prompts.messages, QStringList{QStringLiteral("Extract Pages: Please open a PDF first.")});
        bool crop_opened = false;
        // Stands in for the crop dialog and notes whether it was opened; the empty optional is a
        // cancelled dialog.
        ui::base::dialog_hooks().crop_pages = [&](QWidget*, const ui::base::CropRequest&) {
            crop_opened = true;
            return std::optional<ui::base::CropChoice>();
        };
        ops.crop_action->trigger();
        // The hook holds a reference to the local crop_opened, so it must be cleared before this
        // case returns.
        ui::base::dialog_hooks().crop_pages = nullptr;
        QVERIFY(!crop_opened);
        QVERIFY(w.rec.received().isEmpty());
    }

    void greyingFollowsTheDocument() {
        test::TempXdg xdg;
        Window w;
        auto* bar = new ui::menu::MainMenu(&w.rec.router, nullptr, &w.window);
        w.window.setMenuBar(bar);
        ToolbarManager manager(&w.rec.router, bar, &w.window);
        const QList<QAction*> main = manager.main_toolbar()->actions();
        // Matches the text exactly, with its & and its ellipsis. The loops below dereference the
        // result at once, so a changed label has to be changed here too.
        const auto find = [&](const QString& text) {
            for (QAction* a : main)
                if (a->text() == text) return a;
            return static_cast<QAction*>(nullptr);
        };
        QAction* save = find(QStringLiteral("&Save"));
        QVERIFY(save);
        // A copied QIcon keeps its cache key, which makes the key a way to tell whether the action
        // still has the same icon.
        const QIcon save_icon = save->icon();
        manager.set_document_loaded(false);
        for (const char* text : {"&New", "&Open…", "F&ullscreen"})
            QVERIFY2(find(QString::fromUtf8(text))->isEnabled(), text);
        for (const char* text : {"&Save", "&Find…", "&Sidebar", "Zoom &In"})
            QVERIFY2(!find(QString::fromUtf8(text))->isEnabled(), text);
        QVERIFY(save->icon().cacheKey() != save_icon.cacheKey());
        QVERIFY(!manager.search_toolbar()->isEnabled());
        QVERIFY(manager.search_toolbar()->isHidden());
        QVERIFY(!manager.zoom_toolbar()->combo->isEnabled());
        QVERIFY(!manager.mode_toolbar()->hand_action->isEnabled());
        // Greying goes by button, not by toolbar: draw stays usable beside a greyed hand, just as
        // inserting a PDF and merging stay usable beside a greyed extract.
        QVERIFY(manager.mode_toolbar()->draw_action->isEnabled());
        DocumentOpsToolbar* ops = manager.doc_ops_toolbar();
        QVERIFY(ops->insert_pdf_action->isEnabled() && ops->merge_action->isEnabled());
        QVERIFY(!ops->extract_action->isEnabled() && !ops->insert_before_action->isEnabled());
        // The same action in the File menu follows.
        QVERIFY(!bar->file_menu()->save_action->isEnabled());
        manager.set_document_loaded(true);
        QVERIFY(save->isEnabled());
        // The same key as at the start: the first icon itself is put back, not a new one drawn
        // from the grey one.
        QCOMPARE(save->icon().cacheKey(), save_icon.cacheKey());
        QVERIFY(ops->extract_action->isEnabled());
        QVERIFY(manager.search_toolbar()->isEnabled());
    }

    void greyingLeavesForeignStateAlone() {
        Window w;
        ToolbarManager manager(&w.rec.router, nullptr, &w.window);
        QAction plain(QStringLiteral("no icon"));
        manager.set_action_enabled(&plain, false);
        // Greying must not give an icon to an action that has none.
        QVERIFY(plain.icon().isNull());
        QVERIFY(!plain.isEnabled());
        QAction already(QStringLiteral("off"));
        already.setEnabled(false);
        // A null icon has the key 0, so an unchanged key shows that disabling a disabled action
        // leaves its icon alone.
        const qint64 key = already.icon().cacheKey();
        manager.set_action_enabled(&already, false);
        QCOMPARE(already.icon().cacheKey(), key);
    }

    // The toolbars act on the viewer wired last; a viewer wired again starts with the Hand tool.
    void toolbarsFollowTheViewerWiredLast() {
        Window w;
        ToolbarManager manager(&w.rec.router, nullptr, &w.window);
        ui::viewer::ViewerWidget a(nullptr, nullptr, nullptr);
        ui::viewer::ViewerWidget b(nullptr, nullptr, nullptr);
        manager.wire_viewer(&a);
        manager.wire_viewer(&b);
        // Enabled by hand so that the click counts whatever state the greying has left.
        manager.mode_toolbar()->draw_action->setEnabled(true);
        manager.mode_toolbar()->draw_action->trigger();
        QCOMPARE(b.tool_mode(), ui::viewer::ToolMode::Draw);
        QCOMPARE(a.tool_mode(), ui::viewer::ToolMode::Hand);
        QCOMPARE(manager.doc_ops_toolbar()->viewer(), &b);
        // Draw was checked for the other viewer; wiring this one again must move the mark back to
        // Hand.
        manager.wire_viewer(&a);
        QVERIFY(manager.mode_toolbar()->hand_action->isChecked());
        // The viewer's own tool changes show on the toolbar.
        a.set_tool_mode(ui::viewer::ToolMode::Text);
        QVERIFY(manager.mode_toolbar()->text_action->isChecked());
        // This viewer is no longer the wired one, so its tool change must not reach the toolbar.
        b.set_tool_mode(ui::viewer::ToolMode::Shape);
        QVERIFY(manager.mode_toolbar()->text_action->isChecked());
        // Unwiring drops the link but not the mark: Text stays checked although the viewer goes on
        // to Comment.
        manager.wire_viewer(nullptr);
        a.set_tool_mode(ui::viewer::ToolMode::Comment);
        QVERIFY(manager.mode_toolbar()->text_action->isChecked());
    }

    // Docked at a side the find bar becomes a narrow column; a layout reset brings it back to the top, wide
    // and hidden, and the document operations toolbar back to its row at the top.
    void findBarShapeAndReset() {
        Window w;
        ToolbarManager manager(&w.rec.router, nullptr, &w.window);
        SearchToolbar* find = manager.search_toolbar();
        // Adding a toolbar that the window already has moves it to the new area.
        w.window.addToolBar(Qt::LeftToolBarArea, find);
        w.window.addToolBar(Qt::BottomToolBarArea, manager.doc_ops_toolbar());
        QCOMPARE(find->orientation(), Qt::Vertical);
        QCOMPARE(find->minimumWidth(), 220);
        QCOMPARE(find->maximumWidth(), 400);
        manager.reset_layout();
        QCOMPARE(w.window.toolBarArea(find), Qt::TopToolBarArea);
        QCOMPARE(find->maximumHeight(), 48);
        // The column's width limits must be lifted again, or the wide bar would keep the lower
        // bound of 220.
        QCOMPARE(find->minimumWidth(), 0);
        QVERIFY(find->isHidden());
        QCOMPARE(w.window.toolBarArea(manager.doc_ops_toolbar()), Qt::TopToolBarArea);
    }

    // Shown whichever way (here its toggle, as the window's toolbar menu does), the bar has its panel, laid
    // out for the side it was docked at before the panel was made.
    void findBarMakesItsPanelWhenShown() {
        SearchToolbar::set_panel_factory(
            [](CommandRouter*, QWidget* parent) { return new LaidOutPanel(parent); });
        Window w;
        ToolbarManager manager(&w.rec.router, nullptr, &w.window);
        // Cleared before the panel exists: the bar must have taken its maker when it was built, or
        // no LaidOutPanel could appear below.
        SearchToolbar::set_panel_factory({});
        SearchToolbar* find = manager.search_toolbar();
        QVERIFY(!find->panel_if_made());
        w.window.addToolBar(Qt::LeftToolBarArea, find);
        // Docking alone must not make the panel, yet the side has to be remembered for it.
        QVERIFY(!find->panel_if_made());
        find->toggleViewAction()->trigger();
        auto* panel = qobject_cast<LaidOutPanel*>(find->panel_if_made());
        QVERIFY(panel);
        QCOMPARE(panel->parentWidget(), find);
        QVERIFY(!find->isHidden());
        QCOMPARE(panel->mode, 1);
    }

    void findBarTakesThePanel() {
        // A QLineEdit has no set_layout_mode, so the bar has to accept a panel without it.
        SearchToolbar::set_panel_factory(
            [](CommandRouter*, QWidget* parent) { return new QLineEdit(parent); });
        SearchToolbar bar(nullptr, nullptr);
        SearchToolbar::set_panel_factory({});
        // The bar is hidden at start: its panel waits for the first use, with the maker of the bar's making.
        QVERIFY(!bar.panel_if_made());
        QSignalSpy made(&bar, &SearchToolbar::panel_made);
        QVERIFY(qobject_cast<QLineEdit*>(bar.panel()));
        QCOMPARE(made.size(), 1);
        QCOMPARE(bar.panel(), bar.panel_if_made());
        QCOMPARE(made.size(), 1);
        bar.show_find();
        // Without a parent the bar is a window of its own, so isVisible() is meaningful. In the
        // other cases the main window is never shown, and they ask isHidden() instead.
        QVERIFY(bar.isVisible());
        bar.hide_search();
        QVERIFY(!bar.isVisible());
    }
};

// Creates the QApplication that widgets need before the first case runs.
QTEST_MAIN(TestToolbars)
#include "test_toolbars.moc"
