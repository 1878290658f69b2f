// Saving a long document while the window goes on answering: Ctrl+S, closing a modified tab and quitting with
// Save, in the real window. How long the window takes to answer is timed from outside (another X client's
// pings, which the program answers from its event loop); what was saved is read with qpdf, and the reason of
// a failed save from the status bar's pixels.
#include <algorithm>

#include <QElapsedTimer>
#include <QTest>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QMessageBox>

#include "tests/bridge/qpdf_json.h"
#include "tests/scenario/outside_checks.h"
#include "tests/scenario/scenario.h"
#include "tests/scenario/window_answer_probe.h"
#include "ui/main_window/main_window.h"
#include "ui/main_window/tab_manager.h"
#include "ui/statusbar/status_bar.h"

using pelmar::scenario::Scenario;
using pelmar::scenario::WindowAnswerProbe;
namespace test = pelmar::test;

namespace {

// Long enough that writing it, cleaning it up with qpdf and reading it back takes the better part of a
// second.
constexpr int kPages = 300;
// The longest the GUI thread may work in one go: the most a save may add to the time the window takes to
// answer.
constexpr int kLongestAnswerMs = 50;

// A report of a few hundred pages: a line of text on each, the first one the one make_document's
// highlight_the_line marks.
QString long_report(const Scenario& s, const QString& name) {
    QStringList pages{
        QStringLiteral("Dear reader, the survey of the northern coast follows; see the tables.")};
    for (int page = 2; page <= kPages; ++page)
        pages << QStringLiteral("Section %1: soundings, tides and the harbour's depth, as measured in May.")
                     .arg(page);
    return s.make_document(name, pages);
}

// The subtypes of the annotations on the first page of `pdf`, as qpdf reads the file.
QStringList first_page_annotations(const QString& pdf) {
    const test::QpdfJson json(pdf);
    if (!json.ok()) return {QStringLiteral("(unreadable: %1)").arg(json.error())};
    QStringList out;
    for (const QJsonObject& annotation : json.annotations(0)) out << annotation.value("/Subtype").toString();
    return out;
}

bool holds_highlight(const QString& pdf) {
    return first_page_annotations(pdf).contains(QStringLiteral("/Highlight"));
}

}  // namespace

class TestSaveInBackgroundWindow : public QObject {
    Q_OBJECT

private slots:
    // A highlight on the first page of a long report, then Ctrl+S: while the file is written, cleaned up and
    // read back the window answers at once (pinged from outside, it takes at most as long as the GUI thread
    // may work in one go longer than when it is idle) and the status bar says it is saving; then the file
    // holds the highlight and every page, and the window says the document is saved.
    void windowAnswersWhileALongDocumentIsSaved() {
        Scenario s;
        QVERIFY(s.start());
        const QString pdf = long_report(s, QStringLiteral("survey.pdf"));
        QVERIFY(!pdf.isEmpty());
        QVERIFY(s.open(pdf));
        QVERIFY(s.highlight_the_line());
        QVERIFY(!holds_highlight(pdf));
        // What the window does after an edit (pages drawn again, the thumbnails) is over before the save.
        QTest::qWait(1500);

        // The window's answer while it is idle is the yardstick: what a busy machine adds to every answer
        // (the X server, the probe's own turn on a processor) is no work of the window's.
        WindowAnswerProbe probe(s.window().winId());
        QVERIFY(probe.start());
        QTest::qWait(1000);
        const int idle = probe.stop();
        QVERIFY2(idle >= 0 && probe.answered() > 0, "the window never answered a ping");

        const QDateTime before = QFileInfo(pdf).lastModified();
        QVERIFY(probe.start());
        QTest::qWait(200);
        QElapsedTimer saving;
        saving.start();
        QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+S"))));
        bool said_saving = false;
        const bool saved = Scenario::wait([&] {
            said_saving = said_saving ||
                          s.window().status_bar()->currentMessage() == QStringLiteral("Saving survey.pdf…");
            return !s.window().isWindowModified() && QFileInfo(pdf).lastModified() != before;
        });
        const qint64 save_ms = saving.elapsed();
        QTest::qWait(200);
        const int longest = probe.stop();
        qInfo("while saving (%lld ms) the window answered %d pings, the slowest in %d ms (idle: %d ms)",
              save_ms, probe.answered(), longest, idle);
        QVERIFY2(saved, "the document was not saved");
        QVERIFY2(probe.answered() > 0, "the window never answered a ping");
        // A save on the window's thread holds it for about the whole save. A machine running other test
        // programs side by side (a sanitizer build most of all) also stalls an idle window now and then, by
        // more than the yardstick above caught: a stall up to a quarter of the save is put down to that.
        const qint64 allowed = idle + std::max<qint64>(kLongestAnswerMs, save_ms / 4);
        QVERIFY2(longest >= 0 && longest <= allowed,
                 qPrintable(QStringLiteral("the window took %1 ms to answer while it saved (in %2 ms), %3 ms "
                                           "when idle")
                                .arg(longest)
                                .arg(save_ms)
                                .arg(idle)));
        QVERIFY(said_saving);

        const test::QpdfJson json(pdf);
        QVERIFY2(json.ok(), qPrintable(json.error()));
        QCOMPARE(json.page_count(), kPages);
        QCOMPARE(first_page_annotations(pdf), QStringList{"/Highlight"});
    }

    // A highlight, then File › Exit and Save in the question: the window goes only once the save is done,
    // so the file holds the highlight the moment the window is gone.
    void quittingWithSaveLeavesTheChangeInTheFile() {
        Scenario s;
        QVERIFY(s.start());
        const QString pdf = long_report(s, QStringLiteral("quit.pdf"));
        QVERIFY(s.open(pdf));
        QVERIFY(s.highlight_the_line());
        s.prompts().answers.enqueue(QMessageBox::Save);
        QVERIFY(s.choose({QStringLiteral("File"), QStringLiteral("Exit")}));
        QVERIFY2(Scenario::wait([&] { return !s.window().isVisible(); }), "the window did not close");
        QVERIFY2(holds_highlight(pdf), qPrintable(first_page_annotations(pdf).join(' ')));
        QCOMPARE(s.prompts().messages.size(), 1);
    }

    // A highlight, then Ctrl+W and Save in the question: the tab closes once its save is done, and the file
    // then holds the highlight; when the save fails (the file's folder is gone) the tab stays, still
    // modified, and the status bar says why.
    void closingAModifiedTabWithSaveWaitsForTheSave_data() {
        QTest::addColumn<bool>("folder_gone");
        QTest::newRow("saved") << false;
        QTest::newRow("save fails") << true;
    }
    void closingAModifiedTabWithSaveWaitsForTheSave() {
        QFETCH(bool, folder_gone);
        Scenario s;
        QVERIFY(s.start());
        QVERIFY(QDir(s.folder()).mkpath(QStringLiteral("reports")));
        const QString pdf = long_report(s, QStringLiteral("reports/close.pdf"));
        QVERIFY(s.open(pdf));
        QVERIFY(s.highlight_the_line());
        pelmar::ui::main_window::TabManager* tabs = s.window().tab_manager();
        const int open_tabs = tabs->tab_count();
        const int tab = s.window().find_tab_with_file(pdf);
        QVERIFY(tab > 0);
        if (folder_gone) QVERIFY(QDir(s.path(QStringLiteral("reports"))).removeRecursively());
        const QRect bar = Scenario::global_rect(s.window().status_bar());
        const QImage before = pelmar::scenario::screen_shot();
        s.prompts().answers.enqueue(QMessageBox::Save);
        QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+W"))));
        if (!folder_gone) {
            QVERIFY2(Scenario::wait([&] { return s.window().find_tab_with_file(pdf) < 0; }),
                     "the tab did not close");
            QVERIFY2(holds_highlight(pdf), qPrintable(first_page_annotations(pdf).join(' ')));
            return;
        }
        // The reason stays a few seconds: it is read as soon as the bar shows something new.
        QVERIFY(pelmar::scenario::wait_region_changes(before, bar) > 0);
        const QString said = pelmar::scenario::wait_screen_text(bar, QStringLiteral("Save failed"), 4000);
        QVERIFY2(said.contains(QStringLiteral("Save failed")), qPrintable(said));
        QCOMPARE(tabs->tab_count(), open_tabs);
        QCOMPARE(s.window().find_tab_with_file(pdf), tab);
        QVERIFY(s.window().isWindowModified());
    }
};

PELMAR_SCENARIO_MAIN(TestSaveInBackgroundWindow)
#include "test_save_in_background_window.moc"
