// Every way the window writes a PDF of the open document (Save, Save As, Extract Pages, Split to Files, Print
// to a PDF file, Duplicate Page then Save, Export as PDF) after an edit of an annotation another program
// wrote, a rectangle added beside the file's own or a value given to the file's text field: the written
// file's annotations equal the file's own key for key but for the keys the edit is about, no object of it
// holds a key the file did not have, the form and the page boxes are kept and qpdf's check passes
// (foreign_annotation_table.h). And a save whose clean-up cannot be done (qpdf fails) writes nothing: the
// file keeps every byte, the tab stays modified and the window says why.
#include <QTest>

#include <QFile>
#include <QMessageBox>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>

#include <memory>

#include "bridge/detail/file_objects.h"
#include "support/loadable/loadable_module.h"
#include "tests/scenario/foreign_annotation_table.h"
#include "tests/scenario/scenario.h"
#include "ui/main_window/main_window.h"
#include "ui/statusbar/status_bar.h"
#include "ui/toolbar/mode_toolbars.h"

using pelmar::scenario::Scenario;
namespace foreign = pelmar::scenario::foreign;

namespace {

QByteArray bytes_of(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class TestEveryWriterKeepsAnnotations : public QObject {
    Q_OBJECT
private slots:
    // The file's objects are read through a module that passes every read on to the program's own and fails
    // the rewrite of a saved copy of a file whose name holds "unsettled".
    void initTestCase() {
        pelmar::detail::object_reader_module().use_module_file(
            QStringLiteral(PELMAR_SLOW_OBJECT_READER_PATH));
        s_ = std::make_unique<Scenario>();
        QVERIFY(s_->start());
    }
    void cleanupTestCase() { s_.reset(); }
    // A writer of pages leaves the document modified: the next row's open, which replaces it in its tab,
    // is answered to leave its changes.
    void cleanup() {
        // What a row that failed early left unasked is not the next row's answer.
        s_->prompts().files.clear();
        s_->prompts().texts.clear();
        s_->prompts().answers.clear();
        if (!Scenario::wait([&] { return !s_->window().isWindowModified(); }, 3000))
            s_->prompts().answers.enqueue(QMessageBox::Discard);
    }

    // The Line (points the engine does not move, a dash, endings) under each edit, and the Stamp (its own
    // appearance and name) duplicated, through every writer; the file also carries a text field without an
    // appearance of its own, an /AcroForm and a crop box. The edits run on the Line alone: a writer settles
    // every kind alike (the other kinds' edits are rows of the Save tables), so more kinds here would
    // multiply the rows, about five seconds each, without reaching other code; the Stamp's duplicate stays
    // for its own appearance, which the engine replaces with a stand-in. The added rectangle, the resize and
    // the filled field are also saved over the file signed by another program (an update after the signed
    // bytes) and over one that keeps its objects in object streams, the two other ways a save writes.
    void writtenFileKeepsTheFilesOwnAnnotations_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("edit");
        QTest::addColumn<int>("writer");
        QTest::addColumn<bool>("streams");
        QTest::addColumn<bool>("signed_file");
        using foreign::Edit;
        using foreign::Writer;
        const struct {
            const char* kind;
            Edit edit;
        } edits[] = {
            {"Line", Edit::Move},      {"Line", Edit::ColourUndo}, {"Line", Edit::DeleteUndo},
            {"Line", Edit::Duplicate}, {"Stamp", Edit::Duplicate}, {"Line", Edit::Add},
            {"Line", Edit::Resize},    {"Line", Edit::FormValue},
        };
        const int line = foreign::kind_named(QStringLiteral("Line"));
        for (Writer writer : {Writer::Save, Writer::SaveAs, Writer::ExtractPages, Writer::SplitToFiles,
                              Writer::PrintToFile, Writer::DuplicatePageThenSave, Writer::ExportPdf})
            for (const auto& e : edits)
                QTest::addRow("%s: %s: %s", qPrintable(foreign::writer_name(writer)), e.kind,
                              qPrintable(foreign::edit_name(e.edit)))
                    << foreign::kind_named(QLatin1String(e.kind)) << int(e.edit) << int(writer) << false
                    << false;
        for (Edit edit : {Edit::Add, Edit::Resize, Edit::FormValue}) {
            QTest::addRow("save, signed: Line: %s", qPrintable(foreign::edit_name(edit)))
                << line << int(edit) << int(Writer::Save) << false << true;
            QTest::addRow("save, object streams: Line: %s", qPrintable(foreign::edit_name(edit)))
                << line << int(edit) << int(Writer::Save) << true << false;
        }
    }
    void writtenFileKeepsTheFilesOwnAnnotations() {
        QFETCH(int, kind);
        QFETCH(int, edit);
        QFETCH(int, writer);
        QFETCH(bool, streams);
        QFETCH(bool, signed_file);
        foreign::FileForm form;
        form.form = true;
        form.streams = streams;
        form.signed_file = signed_file;
        foreign::run_row(*s_, kind, foreign::Edit(edit), form, foreign::Writer(writer));
    }

    // The stamp duplicated and Ctrl+S while the PDF library cannot rewrite the saved copy: the copy is not
    // settled, so nothing replaces the file; the window stays modified and says why.
    void saveIsRefusedWhenItsCleanUpFails() {
        const int stamp = foreign::kind_named(QStringLiteral("Stamp"));
        const QString pdf = s_->path(QStringLiteral("unsettled-refused.pdf"));
        QVERIFY(foreign::write_kind_file(stamp, pdf));
        const QByteArray before = bytes_of(pdf);
        QVERIFY(s_->open(pdf));
        QVERIFY(s_->click_toolbar(s_->window().mode_toolbar()->select_action));
        pelmar::scenario::XInput::settle(400);
        QVERIFY(s_->choose_from_context_menu(foreign::kind_grip(stamp), QStringLiteral("Duplicate")));
        QVERIFY(Scenario::wait([&] { return s_->window().isWindowModified(); }));
        QSignalSpy messages(s_->window().status_bar(), &QStatusBar::messageChanged);
        QVERIFY(s_->input().key(QKeySequence(QStringLiteral("Ctrl+S"))));
        const auto said = [&] {
            for (const QList<QVariant>& message : messages)
                if (message.value(0).toString().contains(QLatin1String("could not be settled"))) return true;
            for (const QString& message : s_->prompts().messages)
                if (message.contains(QLatin1String("could not be settled"))) return true;
            return false;
        };
        QVERIFY2(Scenario::wait(said), "the window did not say why the save was refused");
        QCOMPARE(bytes_of(pdf), before);
        QVERIFY(s_->window().isWindowModified());
    }

private:
    std::unique_ptr<Scenario> s_;
};

PELMAR_SCENARIO_MAIN(TestEveryWriterKeepsAnnotations)
#include "test_every_writer_keeps_annotations.moc"
