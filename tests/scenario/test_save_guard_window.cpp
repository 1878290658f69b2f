// What lands at the path when the window saves: a file that is already as it must be saved the moment it is
// there (an annotation the user deleted is gone from it, no mark of ours or the engine's in it), a signed
// file kept valid also when its form is written in the catalog itself, and nothing written over what another
// writer (another program, another tab) put at the path unless the user says so. Files are read with qpdf and
// pdfsig and as bytes, not with our code.
#include <QTest>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QMessageBox>
#include <QProcess>
#include <QTabBar>
#include <QTabWidget>
#include <QThread>

#include "tests/bridge/qpdf_json.h"
#include "tests/bridge/raw_pdf.h"
#include "tests/scenario/outside_checks.h"
#include "tests/scenario/scenario.h"
#include "ui/main_window/main_window.h"
#include "ui/main_window/tab_manager.h"
#include "ui/toolbar/mode_toolbars.h"
#include "ui/viewer/text_cursor.h"
#include "ui/viewer/viewer_interaction.h"
#include "ui/viewer/viewer_tools.h"
#include "ui/viewer/viewer_widget.h"

using pelmar::scenario::run_program;
using pelmar::scenario::Scenario;
using pelmar::scenario::sign_elsewhere;
namespace test = pelmar::test;

namespace {

const QByteArray kLine = "Dear Jenny, the quarterly report is enclosed; please check page two.";

// The names of our marks and the engine's: none may be in a saved file.
const QList<QByteArray> kMarks{"/PelmarSetAside", "/PelmarEdited", "/PelmarFlagsAbsent", "/PelmarPlacedFrom",
                               "/PDFIUM_HasGeneratedAP"};

QByteArray bytes_of(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A one-page letter with a square and a circle another program drew, each with its own appearance, and
// `catalog_extra` in the catalog.
QByteArray letter_with_shapes(const QByteArray& catalog_extra = {}) {
    // Objects from 5 on.
    const QList<QByteArray> objects{
        "<< /Type /Annot /Subtype /Square /Rect [100 400 200 480] /C [0 0 1] /F 4 /NM (square-1) "
        "/AP << /N 7 0 R >> >>",
        "<< /Type /Annot /Subtype /Circle /Rect [300 400 400 480] /C [1 0 0] /F 4 /NM (circle-1) "
        "/AP << /N 8 0 R >> >>",
        "<< /Type /XObject /Subtype /Form /BBox [100 400 200 480] /Length 32 >>\nstream\n"
        "0 0 1 RG 2 w 101 401 98 78 re S\n\nendstream",
        "<< /Type /XObject /Subtype /Form /BBox [300 400 400 480] /Length 32 >>\nstream\n"
        "1 0 0 RG 2 w 301 401 98 78 re S\n\nendstream",
    };
    test::RawPage page;
    page.content = test::text_content(kLine, 72, 696);
    page.extra = "/Annots [5 0 R 6 0 R]";
    return test::raw_pdf({page}, catalog_extra, objects);
}

// Presses Ctrl+S and answers the bytes of `pdf` as they are the moment the file there changes (empty when
// it does not change within 30 s): what stands at the path if the program stopped right then.
QByteArray bytes_when_saved(Scenario& s, const QString& pdf) {
    const QByteArray before = bytes_of(pdf);
    QThread::msleep(20);
    if (!s.input().key(QKeySequence(QStringLiteral("Ctrl+S")))) return {};
    QByteArray landed;
    Scenario::wait([&] {
        landed = bytes_of(pdf);
        return !landed.isEmpty() && landed != before;
    });
    return landed != before ? landed : QByteArray();
}

// The /NM of each annotation that has one on the first page of the PDF `bytes` (qpdf's reading of its latest
// revision).
QStringList names_on_page(const Scenario& s, const QByteArray& bytes) {
    const QString file = s.path("landed.pdf");
    if (!test::write_file(file, bytes)) return {QStringLiteral("(not written)")};
    const test::QpdfJson json(file);
    if (!json.ok()) return {QStringLiteral("(unreadable: %1)").arg(json.error())};
    QStringList out;
    for (const QJsonObject& annotation : json.annotations(0))
        if (annotation.contains("/NM"))
            out << annotation.value("/NM").toString().remove(QStringLiteral("u:"));
    return out;
}

// A three-page report another program writes where the user's file was.
QByteArray another_programs_report() {
    QList<test::RawPage> pages;
    for (int i = 1; i <= 3; ++i) {
        test::RawPage page;
        page.content = test::text_content("Another program's report, page " + QByteArray::number(i), 72, 700);
        pages << page;
    }
    return test::raw_pdf(pages);
}

// Opens `pdf` in the active tab, leaving the changes of the document there behind unsaved.
bool open_leaving_changes(Scenario& s, const QString& pdf) {
    if (s.window().isWindowModified()) s.prompts().answers.enqueue(QMessageBox::Discard);
    return s.open(pdf);
}

// Clicks the tab of `tab_id` in the tab bar and waits until its document is the one shown.
bool show_tab(Scenario& s, int tab_id, const QString& pdf) {
    const pelmar::TabState* tab = s.window().tab_manager()->find_tab(tab_id);
    QTabBar* bar = s.window().tab_widget()->tabBar();
    if (!tab || !bar->isVisible()) return false;
    const int index = s.window().tab_widget()->indexOf(tab->viewer);
    s.input().click(bar->mapToGlobal(bar->tabRect(index).center()));
    return Scenario::wait([&] { return s.viewer() && s.viewer()->document_path() == pdf; });
}

}  // namespace

class TestSaveGuardWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<Scenario> s_;

private slots:
    void initTestCase() {
        s_ = std::make_unique<Scenario>();
        QVERIFY(s_->start());
    }
    void cleanupTestCase() { s_.reset(); }

    // The square another program drew is clicked with the Select tool and deleted, and Ctrl+S pressed: the
    // file at the path, read the moment it changes, already lists only the circle, and carries none of our
    // marks (in a full save, not in its bytes at all; in a signed file's update, in no object a reader
    // sees, the signed bytes kept as they were).
    void deletedAnnotationIsGoneFromTheFileThatLands_data() {
        QTest::addColumn<bool>("signed_file");
        QTest::newRow("full save") << false;
        QTest::newRow("signed file's update") << true;
    }
    void deletedAnnotationIsGoneFromTheFileThatLands() {
        QFETCH(bool, signed_file);
        Scenario& s = *s_;
        QString pdf = s.path(signed_file ? "shapes-to-sign.pdf" : "shapes.pdf");
        QVERIFY(test::write_file(pdf, letter_with_shapes()));
        if (signed_file) {
            const QString signed_pdf = s.path("shapes-signed.pdf");
            QVERIFY(sign_elsewhere(s.path("signing"), pdf, signed_pdf));
            pdf = signed_pdf;
        }
        const QByteArray original = bytes_of(pdf);
        QCOMPARE(names_on_page(s, original), (QStringList{"square-1", "circle-1"}));

        QVERIFY(s.open(pdf));
        QVERIFY(s.click_toolbar(s.window().mode_toolbar()->select_action));
        s.input().click(s.on_page(QPointF(100, 440)));
        QTest::qWait(300);
        QVERIFY(s.input().key(QKeySequence(Qt::Key_Delete)));
        QVERIFY(Scenario::wait([&] { return s.window().isWindowModified(); }));
        const QByteArray landed = bytes_when_saved(s, pdf);
        QVERIFY2(!landed.isEmpty(), "the file was not saved");
        QCOMPARE(names_on_page(s, landed), QStringList{"circle-1"});
        // Every object a reader sees, as qpdf reads the latest revision.
        const QString objects = run_program("qpdf", {"--json=2", "--json-key=qpdf", s.path("landed.pdf")});
        QVERIFY2(objects.endsWith("exit 0"), qPrintable(objects.right(400)));
        for (const QByteArray& mark : kMarks) {
            QVERIFY2(!objects.contains(QString::fromLatin1(mark)), mark.constData());
            if (!signed_file) QVERIFY2(!landed.contains(mark), mark.constData());
        }
        if (signed_file) {
            QVERIFY(landed.startsWith(original));
            const QString report = run_program("pdfsig", {s.path("landed.pdf")});
            QVERIFY2(report.contains("Signature is Valid") && report.contains("Not total document signed"),
                     qPrintable(report));
        }
        QVERIFY(Scenario::wait([&] { return !s.window().isWindowModified(); }));
    }

    // A file whose form is written in the catalog itself, signed by another program (which adds its field
    // to the page only): a highlight and Ctrl+S append an update after the signed bytes, and pdfsig still
    // finds the signature valid for the revision it signed.
    void signedFileWithItsFormInTheCatalogKeepsItsSignature() {
        Scenario& s = *s_;
        const QString plain = s.path("form-in-catalog.pdf"), pdf = s.path("form-in-catalog-signed.pdf");
        QVERIFY(
            test::write_file(plain, letter_with_shapes("/AcroForm << /Fields [] /DA (/Helv 0 Tf 0 g) >>")));
        QVERIFY(sign_elsewhere(s.path("signing"), plain, pdf));
        const QByteArray original = bytes_of(pdf);
        const QString first = run_program("pdfsig", {pdf});
        QVERIFY2(first.contains("Signature is Valid") && first.contains("Total document signed"),
                 qPrintable(first));

        QVERIFY(s.open(pdf));
        QVERIFY(s.highlight_the_line());
        QVERIFY(s.save_with_keys(pdf));
        QVERIFY2(bytes_of(pdf).startsWith(original), "the signed bytes were rewritten");
        const QString report = run_program("pdfsig", {pdf});
        QVERIFY2(report.contains("Signature is Valid") && report.contains("Not total document signed"),
                 qPrintable(report));
        const test::QpdfJson json(pdf);
        QVERIFY2(json.ok(), qPrintable(json.error()));
        QVERIFY(!json.objects_where("/Subtype", "/Highlight").isEmpty());
    }

    // Someone else wrote at the path after the window read the file: another program replaced it (a new file
    // renamed over it) or wrote into it, or another tab of the window, showing the same file through a link,
    // saved its own edit there. The highlight of this tab and Ctrl+S ask what to do. Cancel leaves the other
    // writer's bytes at the path, byte for byte, and the tab modified; Overwrite puts this tab's document there,
    // after which this tab's own next save does not ask.
    void anotherWritersFileIsNotSavedOverUnasked_data() {
        QTest::addColumn<QString>("writer");
        QTest::addColumn<QString>("answer");
        QTest::newRow("another program replaced it, Cancel") << "rename"
                                                             << "Cancel";
        QTest::newRow("another program wrote into it, Cancel") << "in place"
                                                               << "Cancel";
        QTest::newRow("another tab saved it, Cancel") << "tab"
                                                      << "Cancel";
        QTest::newRow("another program replaced it, Overwrite") << "rename"
                                                                << "Overwrite";
    }
    void anotherWritersFileIsNotSavedOverUnasked() {
        QFETCH(QString, writer);
        QFETCH(QString, answer);
        Scenario& s = *s_;
        const QString folder = s.path(QStringLiteral("writers-%1").arg(QTest::currentDataTag()).remove(','));
        QVERIFY(QDir().mkpath(folder));
        const QString pdf = folder + "/letter.pdf";
        QVERIFY(test::write_file(pdf, letter_with_shapes()));
        QVERIFY(open_leaving_changes(s, pdf));
        const int first_tab = s.window().tab_manager()->active_tab_id();
        if (writer == "tab") {
            const QString link = folder + "/same-letter.pdf";
            QVERIFY(QFile::link(pdf, link));
            QVERIFY(s.choose({"File", "New Tab"}));
            QVERIFY(s.open(link));
            QVERIFY(s.window().tab_manager()->active_tab_id() != first_tab);
            QVERIFY(s.highlight_the_line());
            const int boxes = int(s.prompts().box_buttons.size());
            QVERIFY(s.save_with_keys(pdf));
            QVERIFY(Scenario::wait([&] { return !s.window().isWindowModified(); }));
            QCOMPARE(int(s.prompts().box_buttons.size()), boxes);
            QVERIFY(show_tab(s, first_tab, pdf));
        } else {
            const QString other = folder + "/made-elsewhere.pdf";
            QVERIFY(test::write_file(other, another_programs_report()));
            const QString wrote = writer == "rename" ? run_program("mv", {other, pdf})
                                                     : run_program("cp", {other, pdf});
            QVERIFY2(wrote.endsWith("exit 0"), qPrintable(wrote));
        }
        const QByteArray others = bytes_of(pdf);
        const int others_pages = writer == "tab" ? 1 : 3;
        QCOMPARE(int(test::QpdfJson(pdf).page_count()), others_pages);

        QVERIFY(s.highlight_the_line());
        const int boxes = int(s.prompts().box_buttons.size());
        s.prompts().box_answers.enqueue(answer);
        QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+S"))));
        QVERIFY2(Scenario::wait([&] { return s.prompts().box_buttons.size() > boxes; }),
                 "Ctrl+S asked nothing");
        QStringList buttons = s.prompts().box_buttons.last();
        buttons.sort();
        QCOMPARE(buttons, (QStringList{"Cancel", "Overwrite", "Save As…"}));
        QVERIFY2(s.prompts().dialogs.last().contains("letter.pdf"), qPrintable(s.prompts().dialogs.last()));
        if (answer == "Cancel") {
            QCOMPARE(bytes_of(pdf), others);
            QCOMPARE(int(test::QpdfJson(pdf).page_count()), others_pages);
            QVERIFY(s.window().isWindowModified());
            return;
        }
        QVERIFY(Scenario::wait([&] { return !s.window().isWindowModified(); }));
        QVERIFY(bytes_of(pdf) != others);
        const test::QpdfJson json(pdf);
        QVERIFY2(json.ok(), qPrintable(json.error()));
        QCOMPARE(int(json.page_count()), 1);
        QCOMPARE(int(json.objects_where("/Subtype", "/Highlight").size()), 1);
        // The file this tab wrote is the one its next save expects.
        QVERIFY(s.highlight_the_line());
        QVERIFY(s.save_with_keys(pdf));
        QVERIFY(Scenario::wait([&] { return !s.window().isWindowModified(); }));
        QCOMPARE(int(s.prompts().box_buttons.size()), boxes + 1);
    }
};

PELMAR_SCENARIO_MAIN(TestSaveGuardWindow)
#include "test_save_guard_window.moc"
