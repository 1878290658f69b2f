// Commands that say what they did, in the real window: after Delete Page alone, Edit › Undo is not an enabled
// entry that does nothing; File › Export › Pages as PDF of a page range writes just those pages (qpdf counts
// them, pdftotext reads them); the page command Extract Page writes the page or says why not; with no
// document the drawing tools and the page commands are disabled and say why; and a pelmar.ini with a damaged
// section and line keeps everything else, the recent files in the File menu among it, and the user is told
// which entries went. Each test starts its own window (the settings one on a file planted before the start).
#include <QTest>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolBar>

#include "app/composition.h"
#include "app/settings_file.h"
#include "bus/command_router.h"
#include "handlers/page_command_ids.h"
#include "tests/bridge/qpdf_json.h"
#include "tests/bridge/raw_pdf.h"
#include "tests/scenario/scenario.h"
#include "ui/main_window/main_window.h"
#include "ui/menu/command_menus.h"
#include "ui/menu/main_menu.h"
#include "ui/menu/tools_menu.h"
#include "ui/statusbar/status_bar.h"
#include "ui/toolbar/doc_ops_toolbar.h"
#include "ui/toolbar/toolbar_manager.h"
#include "ui/viewer/viewer_widget.h"

using pelmar::scenario::Scenario;
namespace scenario = pelmar::scenario;
namespace test = pelmar::test;

namespace {

// Real sentences, one per page.
const QStringList kLetter{
    QStringLiteral("Dear Jenny, the quarterly report is enclosed; please check page two."),
    QStringLiteral("Figures for July and August, typed quickly, may hold a typo or two."),
    QStringLiteral("Yours gratefully, Peggy Quayle (Sydney office)."),
    QStringLiteral("Appendix: the July figures again, this time with the typo fixed."),
};

// The words of a text, for comparisons that do not depend on line breaks.
QString words_of(const QString& text) {
    return text.simplified();
}

}  // namespace

class TestHonestCommandsWindow : public QObject {
    Q_OBJECT

private slots:
    // Delete Page is not in the undo history: afterwards Edit › Undo is disabled and says why (a click on it
    // does nothing a user could not see), and the toolbar's Undo with it. A drawing then enables it again.
    void undoAfterDeletePageIsNotOffered() {
        Scenario s;
        QVERIFY(s.start());
        QVERIFY(s.open(s.make_document(QStringLiteral("letter.pdf"), kLetter)));
        QVERIFY(s.click_toolbar(s.window().toolbar_manager()->doc_ops_toolbar()->delete_action));
        QVERIFY(Scenario::wait([&] { return s.viewer()->page_count() == 3; }));
        QAction* undo = s.menu_action({QStringLiteral("Edit"), QStringLiteral("Undo")});
        QVERIFY(undo);
        QVERIFY2(!undo->isEnabled(), "Undo is offered, though the history holds nothing to undo");
        QVERIFY2(undo->statusTip().contains(QStringLiteral("Nothing to undo")),
                 qPrintable(undo->statusTip()));
        // Through the menu bar as a user would: the entry is there, greyed.
        QVERIFY(!s.choose({QStringLiteral("Edit"), QStringLiteral("Undo")}));
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
        QVERIFY(Scenario::wait([] { return !QApplication::activePopupWidget(); }));
        // A pen stroke is undoable: the entry comes back.
        QVERIFY(s.choose({QStringLiteral("Tools"), QStringLiteral("Draw"), QStringLiteral("Pen")}));
        s.input().drag(s.on_page(QPointF(150, 420)), s.on_page(QPointF(420, 470)), 16);
        QVERIFY(Scenario::wait([&] { return undo->isEnabled(); }));
        QVERIFY(s.choose({QStringLiteral("Edit"), QStringLiteral("Undo")}));
        QVERIFY(Scenario::wait([&] { return !undo->isEnabled(); }));
    }

    // File › Export › Pages as PDF with pages 2 to 3 asked: the file holds those two pages, in order.
    void exportPdfOfAPageRangeWritesThosePages() {
        Scenario s;
        QVERIFY(s.start());
        QVERIFY(s.open(s.make_document(QStringLiteral("letter.pdf"), kLetter)));
        const QString out = s.path(QStringLiteral("pages 2-3.pdf"));
        s.prompts().on_exec = [out](QDialog& dialog) {
            auto* format = dialog.findChild<QComboBox*>(QStringLiteral("export_format"));
            auto* first = dialog.findChild<QSpinBox*>(QStringLiteral("export_first"));
            auto* last = dialog.findChild<QSpinBox*>(QStringLiteral("export_last"));
            auto* path = dialog.findChild<QLineEdit*>(QStringLiteral("export_path"));
            if (!format || !first || !last || !path) return int(QDialog::Rejected);
            format->setCurrentIndex(format->findData(QStringLiteral("pdf")));
            for (QRadioButton* radio : dialog.findChildren<QRadioButton*>())
                if (radio->objectName() != QLatin1String("export_current")) radio->setChecked(true);
            first->setValue(2);
            last->setValue(3);
            path->setText(out);
            return int(QDialog::Accepted);
        };
        QVERIFY(
            s.choose({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("Pages as PDF...")}));
        QVERIFY(Scenario::wait([&] { return test::QpdfJson(out).ok(); }));
        const test::QpdfJson written(out);
        QCOMPARE(written.page_count(), 2);
        QCOMPARE(words_of(scenario::pdf_text(out, 1).value_or(QString())), kLetter.at(1));
        QCOMPARE(words_of(scenario::pdf_text(out, 2).value_or(QString())), kLetter.at(2));
    }

    // The page command Extract Page (1212), as the menu and toolbar source sends it: with a folder it writes
    // the page there on a worker (qpdf reads one page, pdftotext its words); without one it answers why not
    // and writes nothing.
    void pageExtractAnswersHonestly() {
        Scenario s;
        QVERIFY(s.start());
        QVERIFY(s.open(s.make_document(QStringLiteral("letter.pdf"), kLetter)));
        pelmar::CommandRouter* router = &s.program().router();
        const int tab = s.viewer()->tab_id();
        const QString folder = s.path(QStringLiteral("extracted"));
        QVERIFY(QDir().mkpath(folder));

        const pelmar::HandlerResult refused =
            router->issue(pelmar::cmd::PAGE_EXTRACT, tab, QStringLiteral("Menu"), {});
        QVERIFY2(!refused.ok, "Extract Page answered ok without writing anything");
        QVERIFY2(!refused.error.isEmpty(), "Extract Page refused without saying why");
        QVERIFY(QDir(folder).isEmpty());

        const pelmar::HandlerResult done =
            router->issue(pelmar::cmd::PAGE_EXTRACT, tab, QStringLiteral("Menu"),
                          {{QStringLiteral("page"), 2},
                           {QStringLiteral("output_folder"), folder},
                           {QStringLiteral("base_name"), QStringLiteral("letter")}});
        QVERIFY2(done.ok, qPrintable(done.error));
        QStringList files;
        QVERIFY(Scenario::wait([&] {
            files = QDir(folder).entryList({QStringLiteral("*.pdf")}, QDir::Files);
            return !files.isEmpty();
        }));
        QCOMPARE(files.size(), 1);
        const QString written = QDir(folder).filePath(files.first());
        QCOMPARE(test::QpdfJson(written).page_count(), 1);
        QCOMPARE(words_of(scenario::pdf_text(written, 1).value_or(QString())), kLetter.at(2));
    }

    // With no document open, the drawing tools (menu and toolbar), the page commands and Crop are disabled,
    // and hovering one says why.
    void withoutADocumentToolsAndPageCommandsSayWhy() {
        Scenario s;
        QVERIFY(s.start());
        QVERIFY(!s.viewer() || !s.viewer()->has_document());
        const pelmar::ui::menu::ToolsMenu* tools = s.window().main_menu()->tools_menu();
        const pelmar::ui::toolbar::DocumentOpsToolbar* ops = s.window().toolbar_manager()->doc_ops_toolbar();
        QList<QAction*> needing{tools->highlight_action,
                                tools->underline_action,
                                tools->strikeout_action,
                                tools->pen_action,
                                tools->draw_highlighter_action,
                                tools->eraser_action,
                                tools->rectangle_action,
                                tools->square_action,
                                tools->circle_action,
                                tools->ellipse_action,
                                tools->line_action,
                                tools->arrow_action,
                                ops->insert_before_action,
                                ops->insert_after_action,
                                ops->delete_action,
                                ops->crop_action};
        if (QToolBar* comments = s.window().comment_toolbar())
            for (QAction* action : comments->actions())
                if (!action->isSeparator() && !action->menu()) needing << action;
        QStringList wrong;
        for (QAction* action : needing) {
            QVERIFY(action);
            const QString name = action->text().remove(QLatin1Char('&'));
            if (action->isEnabled())
                wrong << name + QStringLiteral(" is enabled");
            else if (!action->toolTip().contains(QStringLiteral("open a document first")))
                wrong << name + QStringLiteral(" says \"") + action->toolTip() + QStringLiteral("\"");
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));
        QVERIFY(!s.choose({QStringLiteral("Tools"), QStringLiteral("Draw"), QStringLiteral("Pen")}));
    }

    // A pelmar.ini with a broken section header and a stray line: the recent files are still in
    // File › Open Recent (a click on one opens it), the user is told which entries went, and the file as it
    // was is kept beside it.
    void damagedSettingsFileKeepsTheRecentFiles() {
        Scenario s;
        const QString report = s.make_document(QStringLiteral("report.pdf"), {kLetter.at(0)});
        const QString letter = s.make_document(QStringLiteral("letter.pdf"), kLetter);
        const QString ini = pelmar::core::settings_file_path();
        QVERIFY(QDir().mkpath(QFileInfo(ini).path()));
        const QByteArray damaged = "[Viewer\nzoom=1.5\n[Recent]\nfiles=" + QFile::encodeName(report) + ", " +
                                   QFile::encodeName(letter) + "\n[Panels]\nthis line lost its equals sign\n";
        QVERIFY(test::write_file(ini, damaged));
        QVERIFY(s.start());
        const QString aside = ini + QStringLiteral(".bad");
        QFile kept(aside);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), damaged);
        // The notice names the entries that went.
        QMessageBox* notice = nullptr;
        QVERIFY(Scenario::wait([&] {
            notice = s.window().findChild<QMessageBox*>(QStringLiteral("SettingsNotice"));
            return notice && notice->isVisible();
        }));
        QVERIFY2(notice->text().contains(QStringLiteral("line 1 “[Viewer”")) &&
                     notice->text().contains(QStringLiteral("line 6 “this line lost its equals sign”")),
                 qPrintable(notice->text()));
        notice->close();
        QVERIFY(s.choose(
            {QStringLiteral("File"), QStringLiteral("Open Recent"), QStringLiteral("2  letter.pdf")}));
        QVERIFY(Scenario::wait([&] { return s.viewer() && s.viewer()->document_path() == letter; }));
        QCOMPARE(s.viewer()->page_count(), kLetter.size());
    }
};

PELMAR_SCENARIO_MAIN(TestHonestCommandsWindow)
#include "test_honest_commands_window.moc"
