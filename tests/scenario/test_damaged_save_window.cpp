// Saves through the real window that cannot write a whole file. The program runs under a file-size limit (as
// `ulimit -f` or an administrator sets one) smaller than what the save writes, so the written copy is cut
// short: the program lives on, says in the status bar and in a box that stays that the save failed and why,
// offers Save As there, keeps the document modified, and leaves the file byte for byte as it was with no copy
// beside it; once the limit is lifted the same edit saves. The hidden copy a killed save left beside a file is
// gone after the next open of that file, or the next start. Files are compared as bytes and read with qpdf and
// pdfsig, not with our code.
#include <QTest>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QAbstractButton>
#include <QDialog>
#include <QStatusBar>

#include <sys/resource.h>
#include <utime.h>

#include "tests/bridge/qpdf_json.h"
#include "tests/bridge/raw_pdf.h"
#include "tests/scenario/outside_checks.h"
#include "tests/scenario/scenario.h"
#include "ui/main_window/main_window.h"
#include "ui/statusbar/status_bar.h"

using pelmar::scenario::run_program;
using pelmar::scenario::Scenario;
using pelmar::scenario::sign_elsewhere;
namespace test = pelmar::test;

namespace {

QByteArray bytes_of(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every name in `folder`, hidden ones included.
QStringList names_in(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// A one-page report with its first line where Scenario::highlight_the_line selects, and a photograph: JPEG
// data that no writer can make smaller, so the saved file is about as large as the opened one.
QByteArray report_with_photo() {
    QImage photo(480, 360, QImage::Format_RGB32);
    QRandomGenerator noise(63);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x) photo.setPixel(x, y, noise.generate() | 0xff000000u);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    if (!buffer.open(QIODevice::WriteOnly) || !photo.save(&buffer, "JPEG", 90)) return {};
    const QByteArray content =
        test::text_content(
            "Dear Jenny, the quarterly report is enclosed; the photograph shows the new "
            "hall.",
            72, 700) +
        "q 432 0 0 324 90 300 cm /Im1 Do Q\n";
    return test::pdf_of_objects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 << /Type /Font "
        "/Subtype /Type1 /BaseFont /Helvetica >> >> /XObject << /Im1 5 0 R >> >> /Contents 4 0 R >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /XObject /Subtype /Image /Width 480 /Height 360 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
        "/Filter /DCTDecode /Length " +
            QByteArray::number(jpeg.size()) + " >>\nstream\n" + jpeg + "\nendstream",
    });
}

// The process's file-size limit lowered to `bytes` for its life, and given back after: a write past it fails.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ok_ = ::getrlimit(RLIMIT_FSIZE, &before_) == 0;
        rlimit lowered = before_;
        lowered.rlim_cur = bytes;
        ok_ = ok_ && ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit() { lift(); }
    bool ok() const { return ok_; }
    void lift() {
        if (ok_) ::setrlimit(RLIMIT_FSIZE, &before_);
        ok_ = false;
    }

private:
    rlimit before_{};
    bool ok_ = false;
};

// The texts of the buttons of the last box the window showed, sorted.
QStringList last_box_buttons(Scenario& s) {
    QStringList texts = s.prompts().box_buttons.isEmpty() ? QStringList() : s.prompts().box_buttons.last();
    texts.sort();
    return texts;
}

}  // namespace

class TestDamagedSaveWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<Scenario> s_;

private slots:
    void initTestCase() {
        s_ = std::make_unique<Scenario>();
        QVERIFY(s_->start());
    }
    void cleanupTestCase() { s_.reset(); }

    // A highlight, then Ctrl+S while the file-size limit is below what the save writes: a full save of a
    // plain file (the limit half the file, mostly a photograph that no writer makes smaller), and a signed
    // file's update (the limit a few bytes past the signed file, so only the update is cut).
    void cutShortSaveLeavesTheFileAndSaysWhy_data() {
        QTest::addColumn<bool>("signed_file");
        QTest::newRow("full save") << false;
        QTest::newRow("signed file's update") << true;
    }
    void cutShortSaveLeavesTheFileAndSaysWhy() {
        QFETCH(bool, signed_file);
        Scenario& s = *s_;
        const QString folder = s.path(signed_file ? "signed" : "plain");
        QVERIFY(QDir().mkpath(folder));
        QString pdf = folder + "/report.pdf";
        QVERIFY(test::write_file(pdf, report_with_photo()));
        if (signed_file) {
            const QString signed_pdf = folder + "/report-signed.pdf";
            QVERIFY(sign_elsewhere(s.path("signing"), pdf, signed_pdf));
            QVERIFY(QFile::remove(pdf));
            pdf = signed_pdf;
        }
        const QByteArray original = bytes_of(pdf);
        const QStringList beside = names_in(folder);

        QVERIFY(s.open(pdf));
        QVERIFY(s.highlight_the_line());
        QSignalSpy messages(s.window().status_bar(), &QStatusBar::messageChanged);
        const auto said = [&](const QString& words) {
            for (const QList<QVariant>& message : messages)
                if (message.value(0).toString().contains(words)) return message.value(0).toString();
            return QString();
        };
        FileSizeLimit limit(rlim_t(signed_file ? original.size() + 16 : original.size() / 2));
        QVERIFY(limit.ok());
        const qsizetype boxes = s.prompts().box_buttons.size();
        s.prompts().box_answers.enqueue(QStringLiteral("Close"));
        QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+S"))));
        QVERIFY2(Scenario::wait([&] { return !said(QStringLiteral("Save failed")).isEmpty(); }),
                 qPrintable(QStringLiteral("the status bar never said the save failed; it said: ") +
                            s.window().status_bar()->currentMessage()));
        const QString shown = pelmar::scenario::wait_screen_text(
            Scenario::global_rect(s.window().status_bar()), QStringLiteral("Save failed"));
        limit.lift();
        QVERIFY2(said(QStringLiteral("Save failed")).contains(QStringLiteral("File too large")),
                 qPrintable(said(QStringLiteral("Save failed"))));
        QVERIFY2(shown.contains(QStringLiteral("Save failed")), qPrintable(shown));
        // Said also where it stays until the user closes it, with the file, the reason and Save As.
        QVERIFY2(Scenario::wait([&] { return s.prompts().box_buttons.size() > boxes; }), "no box said it");
        QCOMPARE(last_box_buttons(s), (QStringList{"Close", "Save As…"}));
        const QString box = s.prompts().dialogs.last();
        QVERIFY2(box.startsWith(QStringLiteral("Could Not Save")) && box.contains(pdf) &&
                     box.contains(QStringLiteral("file too large"), Qt::CaseInsensitive),
                 qPrintable(box));
        QVERIFY2(bytes_of(pdf) == original, "the file changed");
        QCOMPARE(names_in(folder), beside);
        QVERIFY(s.window().isWindowModified());

        // Nothing of the edit was lost: with room again the same document saves, and the file holds it.
        QVERIFY(s.save_with_keys(pdf));
        QVERIFY(Scenario::wait([&] { return !s.window().isWindowModified(); }));
        const QString check = run_program("qpdf", {"--check", pdf});
        QVERIFY2(check.endsWith("exit 0"), qPrintable(check));
        const test::QpdfJson json(pdf);
        QVERIFY2(json.ok(), qPrintable(json.error()));
        QVERIFY(!json.objects_where("/Subtype", "/Highlight").isEmpty());
        if (signed_file) {
            QVERIFY(bytes_of(pdf).startsWith(original));
            const QString report = run_program("pdfsig", {pdf});
            QVERIFY2(report.contains("Signature is Valid"), qPrintable(report));
        }
        QCOMPARE(names_in(folder), beside);
    }

    // Save As… in the box of a failed save (the limit lifted meanwhile, as a user frees room) writes the
    // document with its edit to the file chosen, and the window stands for that file; the first file stays as
    // it was.
    void saveAsFromTheFailedSavesBoxKeepsTheEdit() {
        Scenario& s = *s_;
        const QString folder = s.path("save-as-after-failure");
        QVERIFY(QDir().mkpath(folder));
        const QString pdf = folder + "/report.pdf", elsewhere = folder + "/report-kept.pdf";
        QVERIFY(test::write_file(pdf, report_with_photo()));
        const QByteArray original = bytes_of(pdf);
        QVERIFY(s.open(pdf));
        QVERIFY(s.highlight_the_line());
        FileSizeLimit limit(rlim_t(original.size() / 2));
        QVERIFY(limit.ok());
        const qsizetype boxes = s.prompts().box_buttons.size();
        s.prompts().on_exec = [&](QDialog& dialog) {
            limit.lift();
            for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>())
                if (button->text() == QStringLiteral("Save As…")) button->click();
            return dialog.result();
        };
        s.prompts().files.enqueue(elsewhere);
        QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+S"))));
        const bool saved = Scenario::wait([&] { return QFile::exists(elsewhere) && !s.window().isWindowModified(); });
        s.prompts().on_exec = nullptr;
        limit.lift();
        QVERIFY2(saved, "Save As from the box wrote nothing");
        QVERIFY(s.prompts().box_buttons.size() > boxes);
        QVERIFY2(bytes_of(pdf) == original, "the file changed");
        const test::QpdfJson json(elsewhere);
        QVERIFY2(json.ok(), qPrintable(json.error()));
        QVERIFY(!json.objects_where("/Subtype", "/Highlight").isEmpty());
        QVERIFY(Scenario::wait([&] { return s.window().windowTitle().contains(QStringLiteral("report-kept")); }));
    }

    // A copy a killed save left beside a file (its hidden name, written before this run began, locked by no
    // one) is gone after the next open of that file, and after the next start for a file of the recent list;
    // files beside it that only look alike stay.
    void killedSavesCopyIsGoneAfterTheNextOpenOrStart_data() {
        QTest::addColumn<bool>("restart");
        QTest::newRow("next open") << false;
        QTest::newRow("next start") << true;
    }
    void killedSavesCopyIsGoneAfterTheNextOpenOrStart() {
        QFETCH(bool, restart);
        Scenario& s = *s_;
        const QString folder = s.path(restart ? "left-copy-start" : "left-copy-open");
        QVERIFY(QDir().mkpath(folder));
        const QString pdf = folder + "/report.pdf";
        QVERIFY(test::write_file(pdf, report_with_photo()));
        if (restart) {
            // In the recent list, shown no more: only the start can find it.
            QVERIFY(s.open(pdf));
            QVERIFY(s.open(s.make_document("other.pdf", {QStringLiteral("Another letter")})));
        }
        const QString left = folder + "/.report.pdf.tmp-Q7fZ2kLm9XwA";
        const QStringList alike{folder + "/.report.pdf.tmp-short", folder + "/.report.pdf.tmp-Q7fZ2kLm9XwAB",
                                folder + "/report.pdf.tmp-Q7fZ2kLm9XwA"};
        for (const QString& file : QStringList{left} + alike) {
            QVERIFY(test::write_file(file, QByteArray(64 * 1024, 'x')));
            // Written an hour ago: before this run of the program began, as by a run that was killed.
            const time_t hour_ago = ::time(nullptr) - 3600;
            const utimbuf times{hour_ago, hour_ago};
            QVERIFY(::utime(QFile::encodeName(file).constData(), &times) == 0);
        }
        if (restart)
            QVERIFY(s.restart());
        else
            QVERIFY(s.open(pdf));
        QVERIFY2(Scenario::wait([&] { return !QFile::exists(left); }), "the killed save's copy is still there");
        for (const QString& file : alike) QVERIFY2(QFile::exists(file), qPrintable(file));
    }
};

PELMAR_SCENARIO_MAIN(TestDamagedSaveWindow)
#include "test_damaged_save_window.moc"
