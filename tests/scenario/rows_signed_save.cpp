// Rows of the window table for saving signed files: one signed by another program (poppler's pdfsig, with a
// throwaway NSS database made here) and one signed by Tools › Sign › Add Signature…. A highlight and Ctrl+S
// keep each signature valid for the revision it signed, pdfsig reports the later change, the status bar says
// the signature does not cover it, the update after the signed bytes writes nothing again as it was signed,
// and Ctrl+S with nothing changed leaves the file's bytes as they were.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cmath>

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

// The rows of one file share a translation unit with their neighbours (a unity build); their own namespace
// keeps their file-local helpers apart.
namespace rows_signed_save {

using pelmar::scenario::Scenario;

namespace {

const QStringList kLetter{
    QStringLiteral("Dear Jenny, the quarterly report is enclosed; please check page two."),
};

// A copy of `pdf` signed by pdfsig with a new identity "Elsewhere Signer"; empty on failure.
QString signed_by_another_program(const Scenario& s, const QString& pdf) {
    const QString out = s.path("signed-elsewhere.pdf");
    return pelmar::scenario::sign_elsewhere(s.path(QString()), pdf, out) ? out : QString();
}

QByteArray bytes_of(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The objects (streams aside) that the updates after `signed_bytes` in the file at `saved` write as the
// signed revision holds them, as qpdf reads the two: "N G R" each.
QStringList repeated_in_update(const Scenario& s, const QString& saved, const QByteArray& signed_bytes) {
    const QString revision = s.path("signed-revision.pdf");
    if (!pelmar::test::write_file(revision, signed_bytes)) return {QStringLiteral("(no signed revision)")};
    const pelmar::test::QpdfJson before(revision), after(saved);
    if (!before.ok() || !after.ok())
        return {QStringLiteral("(unread: %1 %2)").arg(before.error(), after.error())};
    static const QRegularExpression plain(QStringLiteral("^(\\d+)/(\\d+): uncompressed; offset = (\\d+)$"),
                                          QRegularExpression::MultilineOption);
    QStringList repeated;
    const QString xref =
        pelmar::scenario::run_program(QStringLiteral("qpdf"), {QStringLiteral("--show-xref"), saved});
    for (auto it = plain.globalMatch(xref); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(3).toLongLong() < signed_bytes.size()) continue;
        const QString ref = m.captured(1) + ' ' + m.captured(2) + QStringLiteral(" R");
        const QJsonObject written = after.entry(ref);
        if (!written.contains(QStringLiteral("stream")) && written == before.entry(ref)) repeated << ref;
    }
    return repeated;
}

// Highlights the letter's line: the line selected with the Select tool, then Tools › Markup › Highlight.
// A one-page letter with `annotation` in its /Annots, written as `name` and signed by another program; the
// signed copy's path, or empty.
QString signed_letter_with(const Scenario& s, const QString& name, const QByteArray& annotation) {
    namespace test = pelmar::test;
    test::RawPage page;
    page.content = test::text_content(kLetter.first().toUtf8(), 72, 696);
    page.extra = "/Annots [" + QByteArray::number(test::extra_object(1, 0)) + " 0 R]";
    const QString pdf = s.path(name);
    if (!test::write_file(pdf, test::raw_pdf({page}, {}, {annotation}))) return {};
    return signed_by_another_program(s, pdf);
}

// The file at `signed_path` is open: Ctrl+S without a change writes nothing and says so; a highlight and
// Ctrl+S keep the signature valid for its revision, pdfsig reports the later change, the status bar says the
// signature does not cover it, and the highlight is in the saved file.
void keeps_the_signature_through_a_save(Scenario& s, const QString& signed_path, const QString& signer) {
    const QString first = pelmar::scenario::run_program("pdfsig", {signed_path});
    QVERIFY2(first.contains("Signature is Valid") && first.contains("Total document signed") &&
                 !first.contains("Not total document signed") && first.contains(signer),
             qPrintable(first));
    QVERIFY(s.open(signed_path));
    QSignalSpy messages(s.window().status_bar(), &QStatusBar::messageChanged);
    const auto said = [&](const QString& words) {
        for (const QList<QVariant>& message : messages)
            if (message.value(0).toString().contains(words)) return true;
        return false;
    };

    const QByteArray before = bytes_of(signed_path);
    QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+S"))));
    QVERIFY(Scenario::wait([&] { return said(QStringLiteral("No changes to save")); }));
    QCOMPARE(bytes_of(signed_path), before);

    QVERIFY(s.highlight_the_line());
    QVERIFY(s.save_with_keys(signed_path));
    const QString report = pelmar::scenario::run_program("pdfsig", {signed_path});
    QVERIFY2(report.contains("Signature is Valid") && report.contains("Not total document signed") &&
                 report.contains(signer) && !report.contains("Illegal values"),
             qPrintable(report));
    QVERIFY(bytes_of(signed_path).startsWith(before));  // the signed revision's bytes, unchanged, come first
    // What follows them holds only what changed, not every object the engine has read again as it was.
    const QStringList repeated = repeated_in_update(s, signed_path, before);
    QVERIFY2(repeated.isEmpty(),
             qPrintable(QStringLiteral("written again as signed: ") + repeated.join(", ")));
    QVERIFY2(Scenario::wait([&] { return said(QStringLiteral("not these changes")); }),
             qPrintable(s.window().status_bar()->currentMessage()));
    const pelmar::test::QpdfJson saved(signed_path);
    QVERIFY2(saved.ok(), qPrintable(saved.error()));
    int highlights = 0;
    for (const QJsonObject& annotation : saved.annotations(0))
        if (annotation.value("/Subtype").toString() == QLatin1String("/Highlight")) ++highlights;
    QVERIFY(highlights > 0);  // how many pieces a highlighted line makes is the markup handler's
}

}  // namespace

// A file signed by another program keeps its signature through an edit and Ctrl+S.
PELMAR_SCENARIO_ROW(signedElsewhereKeepsItsSignatureThroughASave) {
    const QString signed_path = signed_by_another_program(s, s.make_document("letter.pdf", kLetter));
    QVERIFY(!signed_path.isEmpty());
    keeps_the_signature_through_a_save(s, signed_path, QStringLiteral("Elsewhere Signer"));
}

// A file signed with Tools › Sign › Add Signature… keeps its signature through an edit and Ctrl+S.
PELMAR_SCENARIO_ROW(signedHereKeepsItsSignatureThroughASave) {
    const QString p12 = pelmar::scenario::make_identity(s.path(QString()), QStringLiteral("Scenario Signer"));
    QVERIFY(!p12.isEmpty());
    QVERIFY(s.open(s.make_document("letter.pdf", kLetter)));
    const QString signed_path = s.path("letter-signed.pdf");
    s.prompts().files << p12 << signed_path;
    s.prompts().texts << QStringLiteral("pw");
    QVERIFY(s.choose({QStringLiteral("Tools"), QStringLiteral("Sign"), QStringLiteral("Add Signature...")}));
    QVERIFY(Scenario::wait([&] { return QFile::exists(signed_path); }, 20000));
    keeps_the_signature_through_a_save(s, signed_path, QStringLiteral("Scenario Signer"));
}

}  // namespace rows_signed_save

namespace rows_signed_save {

// A signed file whose square came without an appearance: the window draws it (the engine makes one up to
// draw it), a highlight is added and Ctrl+S saves an update after the signed bytes. The square, untouched,
// has in the saved file exactly the keys it had (no made-up /AP, no engine key), and the signature is still
// valid for the revision it signed.
PELMAR_SCENARIO_ROW(signedFileSavedWithoutMadeUpAppearances) {
    namespace test = pelmar::test;
    const QString signed_path = signed_letter_with(
        s, QStringLiteral("square letter.pdf"),
        "<< /Type /Annot /Subtype /Square /Rect [300 400 500 550] /C [0 0 1] /Border [0 0 3] /F 4 >>");
    QVERIFY(!signed_path.isEmpty());
    auto square_keys = [](const QString& path) {
        for (const QJsonObject& a : test::QpdfJson(path).annotations(0))
            if (a.value(QStringLiteral("/Subtype")).toString() == QLatin1String("/Square")) {
                QStringList keys = a.keys();
                keys.sort();
                return keys;
            }
        return QStringList();
    };
    const QStringList before = square_keys(signed_path);
    QVERIFY(before.contains(QStringLiteral("/Rect")) && !before.contains(QStringLiteral("/AP")));

    QVERIFY(s.open(signed_path));
    QTest::qWait(500);
    QVERIFY(s.highlight_the_line());
    QVERIFY(s.save_with_keys(signed_path));
    // The update is cleaned a moment after the save, beside the window.
    QStringList after;
    Scenario::wait([&] { return (after = square_keys(signed_path)) == before; }, 10000);
    QVERIFY2(after == before, qPrintable(QStringLiteral("before: ") + before.join(' ') +
                                         QStringLiteral("; after: ") + after.join(' ')));
    const QString report = pelmar::scenario::run_program("pdfsig", {signed_path});
    QVERIFY2(report.contains("Signature is Valid") && report.contains("Not total document signed") &&
                 report.contains("Elsewhere Signer") && !report.contains("Illegal values"),
             qPrintable(report));
    const QString check = pelmar::scenario::run_program("qpdf", {"--check", signed_path});
    QVERIFY2(check.endsWith(QStringLiteral("exit 0")) &&
                 check.contains(QStringLiteral("No syntax or stream encoding errors")),
             qPrintable(check));
    int highlights = 0;
    for (const QJsonObject& annotation : test::QpdfJson(signed_path).annotations(0))
        if (annotation.value("/Subtype").toString() == QLatin1String("/Highlight")) ++highlights;
    QVERIFY(highlights > 0);
}

// A Line of a file signed elsewhere, moved with the rectangle tool and saved: the update after the signature
// carries the Line without the engine's made-up appearance and key and without our note of where it stood,
// its /L moved with its /Rect; the signature stays valid for its revision and qpdf finds the file sound.
PELMAR_SCENARIO_ROW(signedFileSavesAMovedLineWithoutMarks) {
    namespace test = pelmar::test;
    const QString signed_path = signed_letter_with(s, QStringLiteral("line letter.pdf"),
                                                   "<< /Type /Annot /Subtype /Line /Rect [60 400 300 500] /L "
                                                   "[70 410 290 490] /C [0 0 1] /Border [0 0 4] "
                                                   "/F 4 >>");
    QVERIFY(!signed_path.isEmpty());
    const QByteArray signed_bytes = bytes_of(signed_path);

    QVERIFY(s.open(signed_path));
    QTest::qWait(500);
    QVERIFY(s.choose({QStringLiteral("Tools"), QStringLiteral("Shapes"), QStringLiteral("Rectangle")}));
    const QPointF inside(180, 450);
    s.input().click(s.on_page(inside));
    QTest::qWait(QApplication::doubleClickInterval() + 100);  // the drag's press is not a double click
    s.input().drag(s.on_page(inside), s.on_page(inside + QPointF(40, -100)), 12);
    pelmar::scenario::XInput::settle(500);
    QVERIFY(s.save_with_keys(signed_path));

    auto the_line = [&] {
        for (const QJsonObject& a : test::QpdfJson(signed_path).annotations(0))
            if (a.value(QStringLiteral("/Subtype")).toString() == QLatin1String("/Line")) return a;
        return QJsonObject();
    };
    auto marked = [](const QJsonObject& a) {
        for (const QString& key : a.keys())
            if (key == QLatin1String("/PDFIUM_HasGeneratedAP") || key.startsWith(QLatin1String("/Pelmar")))
                return true;
        return false;
    };
    // The update is cleaned a moment after the save, beside the window.
    QJsonObject line;
    const bool clean = Scenario::wait([&] { return !(line = the_line()).isEmpty() && !marked(line); }, 10000);
    QVERIFY2(clean, qPrintable(QStringLiteral("the saved line's keys: ") + line.keys().join(' ')));
    const QList<double> rect = test::QpdfJson::numbers(line.value(QStringLiteral("/Rect")));
    const QList<double> points = test::QpdfJson::numbers(line.value(QStringLiteral("/L")));
    QCOMPARE(rect.size(), 4);
    QCOMPARE(points.size(), 4);
    const double dx = std::min(rect[0], rect[2]) - 60, dy = std::min(rect[1], rect[3]) - 400;
    QVERIFY2(std::abs(dy + 100) < 3, qPrintable(QString::number(dy)));
    const QList<double> was{70, 410, 290, 490};
    for (int i = 0; i < 4; ++i)
        QVERIFY2(std::abs(points[i] - was[i] - (i % 2 == 0 ? dx : dy)) < 0.01,
                 qPrintable(QStringLiteral("/L %1 off its moved /Rect").arg(i)));
    QVERIFY(bytes_of(signed_path).startsWith(signed_bytes));
    const QString report = pelmar::scenario::run_program("pdfsig", {signed_path});
    QVERIFY2(report.contains("Signature is Valid") && report.contains("Not total document signed") &&
                 !report.contains("Illegal values"),
             qPrintable(report));
    const QString check = pelmar::scenario::run_program("qpdf", {"--check", signed_path});
    QVERIFY2(check.endsWith(QStringLiteral("exit 0")) &&
                 check.contains(QStringLiteral("No syntax or stream encoding errors")),
             qPrintable(check));
}

}  // namespace rows_signed_save
