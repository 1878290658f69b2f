// The shipped pdf_inspector module on generated PDFs: styled runs at known sizes and positions, the
// refusal of invalid and encrypted files, a file without text, and a pdf_inspector.py planted in the working
// folder that is never imported.
#include "tests/tagging/scripted_module.h"

#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "brain/tagging/inspector_reader.h"
#include "tests/support/fixture_pdf.h"
#include "tests/tagging/named_font_pdf.h"

#include <QElapsedTimer>

using namespace pelmar::brain::tagging;
using pelmar::test::PageSpec;
using pelmar::test::TextRun;

namespace {

// The match is on a node's whole text and the first one wins, so a run that was merged with its
// neighbour or split in two is not found. The pointer leads into the caller's result: it holds as
// long as that result lives and its node list stays unchanged. Callers must test for nullptr
// before they read a field.
const InspectorNode* find(const InspectorResult& result, const QString& text) {
    for (const InspectorNode& n : result.nodes)
        if (n.text == text) return &n;
    return nullptr;
}

}  // namespace

// Qt Test runs initTestCase first, then the cases, then cleanupTestCase, and feeds a case from the
// slot of the same name ending in _data. The cases share one interpreter and the file at styled_;
// the cases that need other input write it to dir_ themselves.
class TestPdfInspector : public QObject {
    Q_OBJECT

    std::unique_ptr<pelmar::app::EmbeddedPython> python_;
    QTemporaryDir planted_;  // the user's working folder, holding a hostile pdf_inspector.py
    QTemporaryDir dir_;
    // Path of the two-page file made in initTestCase, with the title and body line on page 0 and
    // the slanted words on page 1. Several cases read it and qpdf takes it as input, so no case
    // may change it.
    QString styled_;

    // The planted module creates this file when it runs, so its existence proves an import.
    QString marker() const { return planted_.filePath(QStringLiteral("planted-module-ran")); }

private slots:
    // The order counts: the planted module must lie in the working folder before the interpreter
    // starts, so that a search path that includes this folder would find it from the first import
    // on.
    void initTestCase() {
        QFile plant(planted_.filePath(QStringLiteral("pdf_inspector.py")));
        QVERIFY(plant.open(QIODevice::WriteOnly));
        // Written as a Python raw string, so the path needs no escaping. The module leaves two
        // traces, the marker file and a version that differs from the shipped one, and
        // plantedModuleIsNeverImported looks for both.
        plant.write("open(r'" + marker().toUtf8() + "', 'w').write('x')\n__version__ = 'planted'\n");
        plant.close();
        // This changes the folder of the whole process, for the later cases too, so their files
        // are named by full paths through dir_.
        QVERIFY(::chdir(planted_.path().toLocal8Bit().constData()) == 0);
        python_ = pelmar::test::start_python(pelmar::test::shipped_module_dir());

        styled_ = dir_.filePath(QStringLiteral("styled.pdf"));
        PageSpec first;
        // The values are text, x, baseline, size and font. The body line names no font, and the
        // table below expects Helvetica for it. It has 42 of the document's 65 characters, which
        // makes 12 pt the common size against which the 18 pt title stands out.
        first.text = {TextRun{QStringLiteral("Bold Title"), 72, 700, 18, QStringLiteral("Helvetica-Bold")},
                      TextRun{QStringLiteral("Plain body text that sets the common size."), 72, 650, 12}};
        PageSpec second;
        second.text = {
            TextRun{QStringLiteral("Slanted words"), 100, 500, 11, QStringLiteral("Times-Italic")}};
        QString error;
        QVERIFY2(pelmar::test::make_pdf(styled_, {first, second}, &error), qPrintable(error));
    }
    // Members are destroyed in reverse order of declaration, so without this reset the temporary
    // folders would be removed while the interpreter still exists.
    void cleanupTestCase() { python_.reset(); }

    // Pages count from 0 and positions are in points from the lower-left corner. The family comes
    // without its style suffix: Times-Italic is expected as Times. The hint column holds the
    // enum's integer value, 2 for the title and 1 for the two other runs.
    void styledRunsAtKnownPlaces_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("page");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("baseline");
        QTest::addColumn<double>("size");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("italic");
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("hint");
        QTest::newRow("Helvetica-Bold 18")
            << "Bold Title" << 0 << 72.0 << 700.0 << 18.0 << true << false << "Helvetica" << 2;
        QTest::newRow("Helvetica 12") << "Plain body text that sets the common size." << 0 << 72.0 << 650.0
                                      << 12.0 << false << false << "Helvetica" << 1;
        QTest::newRow("Times-Italic 11")
            << "Slanted words" << 1 << 100.0 << 500.0 << 11.0 << false << true << "Times" << 1;
    }
    // QTEST compares a value with the named column of the current row. The box's lower edge gets a
    // range instead of one value, since the descender depends on the font: for the title, at
    // baseline 700 and size 18, it may lie between 694 and 700.01.
    void styledRunsAtKnownPlaces() {
        QFETCH(QString, text);
        QFETCH(double, baseline);
        QFETCH(double, size);
        const InspectorResult result = InspectorReader::read_all_uncached(styled_);
        QVERIFY2(result.success, qPrintable(result.error));
        QCOMPARE(result.page_count, 2);
        const InspectorNode* n = find(result, text);
        // A failed check returns from the function, so the lines below do not run with a null
        // pointer.
        QVERIFY2(n, qPrintable(text));
        QTEST(n->page, "page");
        QFETCH(double, x);
        QVERIFY(qAbs(n->bbox.x() - x) < 0.5);
        // The lower-left corner sits on the descender line: at most a third of the size below the baseline.
        QVERIFY2(n->bbox.y() <= baseline + 0.01 && n->bbox.y() >= baseline - size / 3,
                 qPrintable(QString::number(n->bbox.y())));
        QVERIFY(qAbs(n->font_size - size) < 0.05);
        QTEST(n->is_bold, "bold");
        QTEST(n->is_italic, "italic");
        QTEST(n->font_family, "family");
        QTEST(int(n->block_hint), "hint");
    }

    // The marker is looked for last, after the availability check, the version query and a read
    // have each had the chance to import the module. The version is that of the shipped module, so
    // it must be updated here when the module's own changes.
    void plantedModuleIsNeverImported() {
        QVERIFY(InspectorReader::is_available());
        QCOMPARE(InspectorReader::module_version(), QStringLiteral("1.1"));
        QVERIFY(InspectorReader::read_all_uncached(styled_).success);
        QVERIFY(!QFile::exists(marker()));
    }

    void invalidFileRaises() {
        const QString path = dir_.filePath(QStringLiteral("invalid.pdf"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("this is not a PDF at all\n");
        // Closing flushes the buffered bytes; the reader opens the file by its path and must find
        // them on disk.
        f.close();
        const InspectorResult result = InspectorReader::read_all_uncached(path);
        QVERIFY(!result.success);
        // The start of the message is fixed and the rest may vary, unlike the password message
        // below, which is compared whole.
        QVERIFY2(result.error.startsWith(QStringLiteral("invalid PDF")), qPrintable(result.error));
    }

    void passwordProtectedFileRaises() {
        const QString qpdf = QStandardPaths::findExecutable(QStringLiteral("qpdf"));
        if (qpdf.isEmpty()) QSKIP("qpdf is not installed");
        const QString path = dir_.filePath(QStringLiteral("encrypted.pdf"));
        // The arguments after --encrypt are user password, owner password and key length; the lone
        // -- ends that group, and input and output follow. With a user password that is not empty,
        // the file can't be opened without one.
        QCOMPARE(QProcess::execute(qpdf, {"--encrypt", "user", "owner", "256", "--", styled_, path}), 0);
        const InspectorResult result = InspectorReader::read_all_uncached(path);
        QVERIFY(!result.success);
        QCOMPARE(result.error, QStringLiteral("password-protected PDF"));
    }

    // Only an owner password (restrictions, no password to open): the text is read like any other file's.
    void ownerPasswordOnlyFileIsRead_data() {
        QTest::addColumn<QString>("method");
        QTest::newRow("AES-256") << "256";
        QTest::newRow("RC4-128") << "128";
    }
    // An empty user password lets anyone open the file, yet its streams are still encrypted. The
    // reader must therefore decrypt it, and not refuse it as it does the file in
    // passwordProtectedFileRaises.
    void ownerPasswordOnlyFileIsRead() {
        QFETCH(QString, method);
        const QString qpdf = QStandardPaths::findExecutable(QStringLiteral("qpdf"));
        if (qpdf.isEmpty()) QSKIP("qpdf is not installed");
        const QString path = dir_.filePath(QStringLiteral("owner-%1.pdf").arg(method));
        QStringList args;
        // Recent qpdf versions refuse to write RC4 without this option. It is a general option, so
        // it goes before --encrypt, where the group of encryption options begins.
        if (method == "128") args << "--allow-weak-crypto";
        args << "--encrypt" << "" << "owner" << method;
        // At 128 bits qpdf can write RC4 or AES; this setting makes the row test RC4. It belongs
        // to the encryption group and must stand before the closing --.
        if (method == "128") args << "--use-aes=n";
        args << "--" << styled_ << path;
        QCOMPARE(QProcess::execute(qpdf, args), 0);
        const InspectorResult result = InspectorReader::read_all_uncached(path);
        QVERIFY2(result.success, qPrintable(result.error));
        // One run from each page, so the text of both pages must have been decrypted.
        QVERIFY(find(result, QStringLiteral("Bold Title")));
        QVERIFY(find(result, QStringLiteral("Slanted words")));
    }

    // Bold and italic from the fonts real books use: the style part of the name with the foundries'
    // abbreviations, TeX's names, and where the name says nothing the descriptor's flags and italic angle.
    void styleFromRealFontNames_data() {
        QTest::addColumn<QByteArray>("font");
        QTest::addColumn<int>("flags");
        QTest::addColumn<double>("angle");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("italic");
        QTest::newRow("CenturySchL-Ital (the book's italic)") << QByteArray("CenturySchL-Ital") << 32 << 0.0 << false << true;
        QTest::newRow("CenturySchL-Roma") << QByteArray("CenturySchL-Roma") << 32 << 0.0 << false << false;
        QTest::newRow("CenturySchL-Bold") << QByteArray("CenturySchL-Bold") << 32 << 0.0 << true << false;
        QTest::newRow("NimbusMonL-ReguObli") << QByteArray("NimbusMonL-ReguObli") << 32 << 0.0 << false << true;
        QTest::newRow("NimbusRomNo9L-Medi") << QByteArray("NimbusRomNo9L-Medi") << 32 << 0.0 << true << false;
        QTest::newRow("NimbusRomNo9L-MediItal") << QByteArray("NimbusRomNo9L-MediItal") << 32 << 0.0 << true << true;
        QTest::newRow("MinionPro-It") << QByteArray("MinionPro-It") << 32 << 0.0 << false << true;
        QTest::newRow("MyriadPro-Semibold") << QByteArray("MyriadPro-Semibold") << 32 << 0.0 << true << false;
        QTest::newRow("CMTI10") << QByteArray("CMTI10") << 32 << 0.0 << false << true;
        QTest::newRow("CMBX10") << QByteArray("CMBX10") << 32 << 0.0 << true << false;
        QTest::newRow("CMSSBX10 (LaTeX's sans bold)") << QByteArray("CMSSBX10") << 32 << 0.0 << true << false;
        QTest::newRow("CMSSI10 (LaTeX's sans italic)") << QByteArray("CMSSI10") << 32 << 0.0 << false << true;
        QTest::newRow("CMSS10 (LaTeX's sans)") << QByteArray("CMSS10") << 32 << 0.0 << false << false;
        // The Garamond rows keep a name without a style and change one input at a time: the 64 bit
        // gives italic, an angle of -12 gives italic, and bit 18 gives bold. The value 32 is set
        // in each row of the table and must not count as a style.
        QTest::newRow("plain name, italic flag") << QByteArray("Garamond") << (32 | 64) << 0.0 << false << true;
        QTest::newRow("plain name, italic angle") << QByteArray("Garamond") << 32 << -12.0 << false << true;
        QTest::newRow("plain name, force-bold flag") << QByteArray("Garamond") << (32 | (1 << 18)) << 0.0 << true << false;
        QTest::newRow("plain name, upright") << QByteArray("Garamond") << 32 << 0.0 << false << false;
    }
    void styleFromRealFontNames() {
        QFETCH(QByteArray, font);
        QFETCH(int, flags);
        QFETCH(double, angle);
        // Cutting the row name to 12 characters lets rows share a file: the three CenturySchL rows
        // all write "CenturySchL-.pdf". Each row writes before it reads, so the result must come
        // from the file as it is now and not from an earlier read.
        const QString path = dir_.filePath(QString::fromLatin1(QTest::currentDataTag()).left(12).replace(' ', '_') + ".pdf");
        pelmar::test::NamedFontRun run{font, "Templates, by example: quirky glyphs.", 72, 700, 11, flags, angle};
        QVERIFY(pelmar::test::write_named_font_pdf(path, {run}));
        const InspectorResult result = InspectorReader::read_all_uncached(path);
        QVERIFY2(result.success, qPrintable(result.error));
        // One run in one style must stay one node. The check also guards the calls to first()
        // below, which need a list that is not empty.
        QCOMPARE(result.nodes.size(), 1);
        QTEST(result.nodes.first().is_bold, "bold");
        QTEST(result.nodes.first().is_italic, "italic");
    }

    // A gap of 0.15 em between two pieces of a line is a word space ("CHAPTER 4." in a running head).
    void narrowWordGapIsASpace() {
        const QString path = dir_.filePath(QStringLiteral("gap.pdf"));
        // Every glyph is 0.5 em wide: "CHAPTER" at 10 pt ends at 72 + 35.
        QVERIFY(pelmar::test::write_named_font_pdf(
            path, {{"CenturySchL-Roma", "CHAPTER", 72, 700, 10}, {"CenturySchL-Roma", "4. Namespaces", 108.5, 700, 10}}));
        // The second piece starts at 108.5 and the first ends at 107, a gap of 1.5 pt or 0.15 em
        // at 10 pt. Neither string has a space at the join, so the one in the expected text comes
        // from the gap.
        const InspectorResult result = InspectorReader::read_all_uncached(path);
        QVERIFY2(result.success, qPrintable(result.error));
        QCOMPARE(result.nodes.size(), 1);
        QCOMPARE(result.nodes.first().text, QStringLiteral("CHAPTER 4. Namespaces"));
    }

    // A page range reads only its pages.
    void pageRangeReadsOnlyItsPages() {
        InspectorReadOptions options;
        // The range counts from 0 and includes both ends, so 1 to 1 is the second page. The page
        // count stays 2, because it describes the document and not the range.
        options.first_page = 1;
        options.last_page = 1;
        const InspectorResult result = InspectorReader::read_all_uncached(styled_, options);
        QVERIFY2(result.success, qPrintable(result.error));
        QCOMPARE(result.page_count, 2);
        QVERIFY(find(result, QStringLiteral("Slanted words")));
        QVERIFY(!find(result, QStringLiteral("Bold Title")));
    }

    // A page that takes longer than the time limit is left out and reported; the pages after it are read.
    void slowPageIsReportedAndTheReadGoesOn() {
        const QString path = dir_.filePath(QStringLiteral("slow.pdf"));
        QByteArray busy;
        // Pairs of save and restore draw nothing and add no text, but they have to be parsed:
        // 400000 pairs of 4 bytes make 1.6 MB of page content.
        for (int i = 0; i < 400000; ++i) busy += "q Q ";
        QVERIFY(pelmar::test::write_named_font_pdf(
            path, {pelmar::test::NamedFontPage{{{"Helvetica", "First page, read in time."}}, {}},
                   pelmar::test::NamedFontPage{{{"Helvetica", "Second page, too slow."}}, busy},
                   pelmar::test::NamedFontPage{{{"Helvetica", "Third page, read after it."}}, {}}}));
        InspectorReadOptions options;
        // The limit must lie well above the time for a plain page and well below that for the busy
        // one; a change to either side needs the other checked.
        options.page_time_limit_ms = 300;
        QElapsedTimer timer;
        timer.start();
        const InspectorResult result = InspectorReader::read_all_uncached(path, options);
        QVERIFY2(result.success, qPrintable(result.error));
        // Pages count from 0, so 1 is the second page. The read still succeeds, and a caller
        // learns of the gap in the text from this list.
        QCOMPARE(result.slow_pages, QList<int>{1});
        QVERIFY(find(result, QStringLiteral("First page, read in time.")));
        QVERIFY(find(result, QStringLiteral("Third page, read after it.")));
        QVERIFY(!find(result, QStringLiteral("Second page, too slow.")));
        QVERIFY2(timer.elapsed() < 15000, qPrintable(QString::number(timer.elapsed())));
    }

    // A cancelled read ends its workers at once.
    void cancelledReadEndsAtOnce() {
        const QString path = dir_.filePath(QStringLiteral("slow2.pdf"));
        QByteArray busy;
        for (int i = 0; i < 400000; ++i) busy += "q Q ";
        // With a single page there is no later page at which to stop, so the cancellation has to
        // take effect while this one is being read.
        QVERIFY(pelmar::test::write_named_font_pdf(path, {pelmar::test::NamedFontPage{{{"Helvetica", "Slow."}}, busy}}));
        QElapsedTimer timer;
        timer.start();
        InspectorReadOptions options;
        // The callback holds the timer by reference, so the timer must outlive the read. It turns
        // true after 300 ms, which leaves about 1700 ms of the 2000 allowed below for ending the
        // read.
        options.cancelled = [&timer] { return timer.elapsed() > 300; };
        const InspectorResult result = InspectorReader::read_all_uncached(path, options);
        QVERIFY(!result.success);
        QCOMPARE(result.error, QStringLiteral("Cancelled"));
        QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
    }

    // A file without text is a success with an empty list, not an error. The page count shows that
    // the file was really opened.
    void fileWithoutTextGivesNoRuns() {
        const QString path = dir_.filePath(QStringLiteral("blank.pdf"));
        PageSpec page;
        page.rects = {pelmar::test::FilledRect{QRectF(100, 100, 50, 50)}};
        QVERIFY(pelmar::test::make_pdf(path, {page}));
        const InspectorResult result = InspectorReader::read_all_uncached(path);
        QVERIFY2(result.success, qPrintable(result.error));
        QVERIFY(result.nodes.isEmpty());
        QCOMPARE(result.page_count, 1);
    }
};

QTEST_GUILESS_MAIN(TestPdfInspector)
#include "test_pdf_inspector.moc"
