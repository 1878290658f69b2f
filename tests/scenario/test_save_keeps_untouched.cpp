// Saving and printing through the real window leave alone what the user did not touch: annotations and form
// fields another program wrote keep every key (appearances compared by their decoded content) through a save
// with another annotation added, in full and as a signed file's update; a save whose result qpdf cannot read
// leaves the file as it was and says why; and Print to a file keeps each page's boxes and the form, with no
// reference to an object the file lacks. Every file is checked with qpdf (and pdfsig), not with our code.
#include <QTest>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>

#include "tests/bridge/qpdf_json.h"
#include "tests/bridge/raw_pdf.h"
#include "tests/scenario/outside_checks.h"
#include "tests/scenario/scenario.h"
#include "ui/main_window/main_window.h"
#include "ui/statusbar/status_bar.h"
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

QByteArray bytes_of(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A letter as another program writes one with notes and a form: an ink stroke without appearance, a
// zero-size text note with a pop-up, a text field without appearance, a check box whose off appearance is a
// name, widget rectangles with two decimals, and a crop box inside the page.
QByteArray letter_with_notes_and_form() {
    // Objects from 5 on, in this order.
    const QList<QByteArray> objects{
        "<< /Type /Annot /Subtype /Ink /Rect [100 400 200 450] /InkList [[110 410 150 440 190 420]] /C [0 0 "
        "1] "
        "/F 4 /BS << /W 2 >> /T (Ann) >>",
        "<< /Type /Annot /Subtype /Text /Rect [50 50 50 50] /Contents (Call me) /Name /Comment /F 28 "
        "/C [1 0.8 0] /Popup 10 0 R >>",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Jenny) /Rect [300 600 400 620.84] "
        "/DA (/Helv 10 Tf 0 g) /F 4 >>",
        "<< /Type /Annot /Subtype /Widget /FT /Btn /T (agree) /V /Off /AS /Off /Rect [300 550 320.84 570.84] "
        "/AP << /N << /Yes 9 0 R /Off /Off >> >> /F 4 >>",
        "<< /BBox [0 0 20.84 20.84] /Length 23 >>\nstream\n0 0 1 rg 4 4 12 12 re f\n\nendstream",
        "<< /Type /Annot /Subtype /Popup /Parent 6 0 R /Rect [60 60 200 120] >>",
        "<< /Fields [7 0 R 8 0 R] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv << /Type /Font /Subtype /Type1 "
        "/BaseFont /Helvetica >> >> >> >>",
    };
    test::RawPage page;
    page.content = test::text_content(kLine, 72, 696);
    page.extra = "/CropBox [0 0 576 756] /Annots [5 0 R 6 0 R 7 0 R 8 0 R 10 0 R]";
    return test::raw_pdf({page}, "/AcroForm 11 0 R", objects);
}

// The objects of `pdf` as qpdf reads them, streams with their data decoded ("obj:N 0 R" to value or stream).
QJsonObject objects_of(const QString& pdf) {
    QProcess qpdf;
    qpdf.start("qpdf",
               {"--json=2", "--json-key=qpdf", "--json-stream-data=inline", "--decode-level=all", pdf});
    qpdf.waitForFinished(60000);
    const QJsonArray file =
        QJsonDocument::fromJson(qpdf.readAllStandardOutput()).object().value("qpdf").toArray();
    return file.size() < 2 ? QJsonObject() : file.at(1).toObject();
}

// `value` with every reference replaced by what it names: a stream by its dictionary (without the keys of its
// encoding) and its decoded data. Keys that point back up (/P, /Parent) are left out.
QJsonValue resolved(const QJsonValue& value, const QJsonObject& objects, int depth = 0) {
    static const QRegularExpression reference(QStringLiteral("^\\d+ \\d+ R$"));
    if (depth > 12) return QStringLiteral("(too deep)");
    if (value.isString() && reference.match(value.toString()).hasMatch()) {
        const QJsonObject object = objects.value("obj:" + value.toString()).toObject();
        if (object.contains("stream")) {
            const QJsonObject stream = object.value("stream").toObject();
            QJsonObject dict = resolved(stream.value("dict"), objects, depth + 1).toObject();
            for (const char* key : {"/Length", "/Filter", "/DecodeParms"}) dict.remove(key);
            return QJsonObject{{"dict", dict}, {"data", stream.value("data")}};
        }
        return resolved(object.value("value"), objects, depth + 1);
    }
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue& item : value.toArray()) out.append(resolved(item, objects, depth + 1));
        return out;
    }
    if (value.isObject()) {
        QJsonObject out;
        const QJsonObject dict = value.toObject();
        for (auto it = dict.begin(); it != dict.end(); ++it)
            if (it.key() != "/P" && it.key() != "/Parent")
                out.insert(it.key(), resolved(it.value(), objects, depth + 1));
        return out;
    }
    return value;
}

// The page's annotations of `pdf`, resolved, in /Annots order.
QList<QJsonObject> annotations_of(const QString& pdf) {
    const QJsonObject objects = objects_of(pdf);
    const test::QpdfJson json(pdf);
    if (!json.ok()) return {};
    QList<QJsonObject> out;
    for (const QJsonValue& ref : resolved(json.page(0).value("/Annots"), objects).toArray())
        out.append(ref.toObject());
    return out;
}

// What differs between each annotation `before` had and the one in its place in `after`, key by key; empty
// when they are all alike.
QStringList differences(const QList<QJsonObject>& before, const QList<QJsonObject>& after) {
    QStringList out;
    if (after.size() < before.size())
        out << QStringLiteral("%1 annotations, not %2").arg(after.size()).arg(before.size());
    for (int i = 0; i < before.size() && i < after.size(); ++i) {
        QStringList keys = before[i].keys() + after[i].keys();
        keys.removeDuplicates();
        for (const QString& key : keys)
            if (before[i].value(key) != after[i].value(key))
                out << QStringLiteral("%1 %2: %3 -> %4")
                           .arg(before[i].value("/Subtype").toString(), key,
                                QString::fromUtf8(QJsonDocument(QJsonArray{before[i].value(key)})
                                                      .toJson(QJsonDocument::Compact))
                                    .left(120),
                                QString::fromUtf8(QJsonDocument(QJsonArray{after[i].value(key)})
                                                      .toJson(QJsonDocument::Compact))
                                    .left(120));
    }
    return out;
}

}  // namespace

class TestSaveKeepsUntouched : public QObject {
    Q_OBJECT

private slots:
    // A highlight added and Ctrl+S: every annotation and form field the file had is saved as the file had
    // it, key for key (its appearance by content), in a full save and in a signed file's update; the signed
    // file's signature stays valid.
    void saveWithAnotherAnnotationKeepsTheOthers_data() {
        QTest::addColumn<bool>("signed_file");
        QTest::newRow("full save") << false;
        QTest::newRow("signed file's update") << true;
    }

    void saveWithAnotherAnnotationKeepsTheOthers() {
        QFETCH(bool, signed_file);
        Scenario s;
        QVERIFY(s.start());
        QString pdf = s.path("letter.pdf");
        QVERIFY(test::write_file(pdf, letter_with_notes_and_form()));
        if (signed_file) {
            const QString signed_pdf = s.path("letter-signed.pdf");
            QVERIFY(sign_elsewhere(s.path("signing"), pdf, signed_pdf));
            pdf = signed_pdf;
        }
        const QString original = s.path("original.pdf");
        QVERIFY(QFile::copy(pdf, original));
        const QList<QJsonObject> before = annotations_of(original);
        QVERIFY(before.size() >= 5);

        QVERIFY(s.open(pdf));
        QVERIFY(s.highlight_the_line());
        QVERIFY(s.save_with_keys(pdf));
        // The clean-up of the saved file runs beside the window: wait until it has had its say.
        QStringList differing;
        Scenario::wait(
            [&] {
                const QList<QJsonObject> after = annotations_of(pdf);
                differing = differences(before, after);
                return differing.isEmpty() && after.size() > before.size();
            },
            20000);
        QVERIFY2(differing.isEmpty(), qPrintable(differing.join('\n')));
        const QList<QJsonObject> after = annotations_of(pdf);
        QCOMPARE(after.last().value("/Subtype").toString(), QStringLiteral("/Highlight"));
        if (signed_file) {
            const QString report = run_program("pdfsig", {pdf});
            QVERIFY2(report.contains("Signature is Valid") && report.contains("Not total document signed"),
                     qPrintable(report));
            QVERIFY(bytes_of(pdf).startsWith(bytes_of(original)));
        }
    }

    // An encrypted file with cross-reference streams, signed: a highlight and Ctrl+S either write a file qpdf
    // reads, or leave the file byte for byte as it was, the window still modified, and the status bar saying
    // why. Either way the file on disk is never one qpdf cannot read.
    void saveNeverPutsAnUnreadableFileInPlace() {
        Scenario s;
        QVERIFY(s.start());
        const QString plain = s.path("plain.pdf"), encrypted = s.path("encrypted.pdf"),
                      pdf = s.path("sealed.pdf");
        QVERIFY(test::write_file(plain, letter_with_notes_and_form()));
        const QString encrypting = run_program("qpdf", {"--object-streams=generate", "--encrypt", "", "owner", "128",
                                                "--use-aes=y", "--", plain, encrypted});
        QVERIFY2(encrypting.endsWith("exit 0"), qPrintable(encrypting));
        QVERIFY(sign_elsewhere(s.path("signing"), encrypted, pdf));
        QVERIFY2(run_program("qpdf", {"--show-encryption", pdf}).contains("R = 4"), "not an R4 file");
        const QByteArray before = bytes_of(pdf);

        QVERIFY(s.open(pdf));
        QSignalSpy messages(s.window().status_bar(), &QStatusBar::messageChanged);
        QVERIFY(s.highlight_the_line());
        QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+S"))));
        const auto said = [&](const QString& words) {
            for (const QList<QVariant>& message : messages)
                if (message.value(0).toString().contains(words)) return true;
            return false;
        };
        const bool refused =
            Scenario::wait([&] { return said(QStringLiteral("cannot be read back")); }, 20000);
        if (refused) {
            QCOMPARE(bytes_of(pdf), before);
            QVERIFY(s.window().isWindowModified());
            return;
        }
        QVERIFY(Scenario::wait([&] { return bytes_of(pdf) != before; }));
        const QString check = run_program("qpdf", {"--check", pdf});
        QVERIFY2(check.endsWith("exit 0"), qPrintable(check));
        QVERIFY(!s.window().isWindowModified());
    }

    // Print (Ctrl+P) to a PDF file: qpdf checks the output without complaint, the page keeps its crop box,
    // and the form comes along with its fields.
    void printToFileKeepsBoxesAndForm() {
        Scenario s;
        QVERIFY(s.start());
        const QString pdf = s.path("letter.pdf"), printed = s.path("printed.pdf");
        QVERIFY(test::write_file(pdf, letter_with_notes_and_form()));
        QVERIFY(s.open(pdf));
        s.prompts().on_exec = [&](QDialog& dialog) {
            auto* print = qobject_cast<QPrintDialog*>(&dialog);
            if (!print) return 0;
            print->printer()->setOutputFormat(QPrinter::PdfFormat);
            print->printer()->setOutputFileName(printed);
            return int(QDialog::Accepted);
        };
        QVERIFY(s.input().key(QKeySequence::Print));
        QVERIFY(Scenario::wait([&] { return QFile::exists(printed); }));
        const QString check = run_program("qpdf", {"--check", printed});
        QVERIFY2(check.endsWith("exit 0"), qPrintable(check));
        const test::QpdfJson json(printed);
        QVERIFY2(json.ok(), qPrintable(json.error()));
        QCOMPARE(test::QpdfJson::numbers(json.page(0).value("/CropBox")), (QList<double>{0, 0, 576, 756}));
        QVERIFY(!json.objects_where("/FT", "/Tx").isEmpty());
        bool form = false;
        for (const QJsonObject& catalog : json.objects_where("/Type", "/Catalog"))
            form = form || catalog.contains("/AcroForm");
        QVERIFY(form);
    }
};

PELMAR_SCENARIO_MAIN(TestSaveKeepsUntouched)
#include "test_save_keeps_untouched.moc"
