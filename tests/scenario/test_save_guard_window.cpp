// What lands at the path when the window saves: a file that is already as it must be saved the moment it is
// there (an annotation the user deleted is gone from it, no mark of ours or the engine's in it), and a signed
// file kept valid also when its form is written in the catalog itself. Files are read with qpdf and pdfsig
// and as bytes, not with our code.
#include <QTest>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include "tests/bridge/qpdf_json.h"
#include "tests/bridge/raw_pdf.h"
#include "tests/scenario/outside_checks.h"
#include "tests/scenario/scenario.h"
#include "ui/main_window/main_window.h"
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
};

PELMAR_SCENARIO_MAIN(TestSaveGuardWindow)
#include "test_save_guard_window.moc"
