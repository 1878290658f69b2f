// PdfiumBridge saving, extraction, merging, splitting, raster copies and the qpdf rewrite. Written files are
// checked by reopening them and with qpdf.
#include <sys/resource.h>

#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QProcess>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <future>
#include <thread>

#include "bridge/atomic_file.h"
#include "bridge/detail/engine_marks.h"
#include "bridge/detail/file_objects.h"
#include "bridge/detail/own_appearance.h"
#include "bridge/detail/page_image_memory.h"
#include "bridge/detail/painting_thread.h"
#include "bridge/detail/qpdf_rewrite.h"
#include "bridge/detail/saved_copy_check.h"
#include "bridge/pdfium_bridge.h"
#include "support/loadable/loadable_module.h"
#include "tests/bridge/qpdf_json.h"
#include "tests/bridge/raw_pdf.h"
#include "tests/support/fixture_pdf.h"

using namespace pelmar;

namespace {

QList<int> order_of(const QString& path) {
    PdfiumBridge bridge;
    QList<int> out;
    if (!bridge.open(path)) return {-99};
    for (int i = 0; i < bridge.page_count(); ++i) {
        const QStringList words =
            bridge.extract_text(i).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        out << (words.size() > 1 && words.at(0) == QLatin1String("Page") ? words.at(1).toInt() - 1 : -1);
    }
    return out;
}

QByteArray read_all(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Files bigger than `bytes` cannot be written while it lives: writes past the limit fail with EFBIG, as they
// would with ENOSPC on a full disk (SIGXFSZ is ignored so the failure reaches the writer).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ok_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    bool ok() const { return ok_; }

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
    bool ok_ = false;
};

// Names in `folder` that start with `prefix` (leftover temporary files).
QStringList names_starting(const QString& folder, const QString& prefix) {
    return QDir(folder).entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System);
}

// A one-page file with a highlight that has no appearance: the engine makes one up when it draws the page.
QByteArray highlight_without_appearance() {
    test::RawPage page;
    page.content = test::text_content("Figures for July", 72, 700);
    page.extra = "/Annots [" + QByteArray::number(test::extra_object(1, 0)) + " 0 R]";
    return test::raw_pdf({page}, {},
                         {"<< /Type /Annot /Subtype /Highlight /Rect [70 695 200 712] "
                          "/QuadPoints [70 712 200 712 70 695 200 695] /C [1 1 0] /F 4 >>"});
}

// Twelve annotations our own painter draws, spread over a Letter page: lines with an arrow, text boxes and
// stamps.
QList<detail::OwnDrawn> own_drawn_page() {
    QList<detail::OwnDrawn> annotations;
    for (int i = 0; i < 12; ++i) {
        detail::OwnDrawn a;
        const double x = 40 + (i % 3) * 180, y = 80 + (i / 3) * 160;
        a.rect = QRectF(x, y, 150, 50);
        switch (i % 3) {
            case 0:
                a.subtype = FPDF_ANNOT_LINE;
                a.points = {QPointF(x, y), QPointF(x + 150, y + 50)};
                a.end = detail::LineEnding::ClosedArrow;
                a.width = 2;
                a.color = QColor(0, 0, 255);
                break;
            case 1:
                a.subtype = FPDF_ANNOT_FREETEXT;
                a.contents = QStringLiteral("Check figure %1").arg(i);
                a.text_color = QColor(200, 0, 0);
                break;
            default:
                a.subtype = FPDF_ANNOT_STAMP;
                a.name = QStringLiteral("Approved");
                break;
        }
        annotations << a;
    }
    return annotations;
}

// An incremental update for `base` as an editor writes one: `objects` (each framed "N 0 obj ... endobj"; the
// new ones numbered on from `first`), then their cross-reference section and a trailer pointing back at
// `base`'s.
QByteArray appended_update(const QByteArray& base, int first, const QList<QByteArray>& objects) {
    auto n = [](qint64 v) { return QByteArray::number(v); };
    const qint64 previous =
        base.mid(base.lastIndexOf("startxref") + 9).trimmed().split('\n').first().toLongLong();
    QByteArray update = "\n";
    QList<std::pair<int, qint64>> offsets;  // object number, where it starts
    int size = first;
    for (const QByteArray& object : objects) {
        const int number = object.left(object.indexOf(' ')).toInt();
        offsets.append({number, base.size() + update.size()});
        size = std::max(size, number + 1);
        update += object;
    }
    const qint64 table = base.size() + update.size();
    update += "xref\n";
    for (const auto& [number, offset] : offsets)
        update += n(number) + " 1\n" + n(offset).rightJustified(10, '0') + " 00000 n\r\n";
    update += "trailer\n<< /Size " + n(size) + " /Root 1 0 R /Prev " + n(previous) + " >>\nstartxref\n" +
              n(table) + "\n%%EOF\n";
    return update;
}

// A Letter page of `annotations` at `scale`: its image size, the page-to-image transform and the annotations
// painted straight onto white, for comparing with other ways of painting them.
struct OwnDrawnAtScale {
    OwnDrawnAtScale(const QList<detail::OwnDrawn>& annotations, double scale)
        : size(int(612 * scale), int(792 * scale)),
          to_device(scale, 0, 0, -scale, 0, size.height()),
          straight(size, QImage::Format_RGB32) {
        straight.fill(0xFFFFFFFFu);
        QPainter painter(&straight);
        for (const detail::OwnDrawn& a : annotations) detail::paint_own_drawn(painter, to_device, a);
    }
    QSize size;
    QTransform to_device;
    QImage straight;
};

// How `b` differs from `a` (of the same size) by more than two levels of a colour: empty when it does not.
QString pixels_differing(const QImage& a, const QImage& b) {
    int differing = 0, largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                    std::abs(qBlue(p) - qBlue(q))});
            largest = std::max(largest, d);
            if (d > 2) ++differing;
        }
    return differing == 0 ? QString()
                          : QStringLiteral("%1 pixels differ, by up to %2").arg(differing).arg(largest);
}

// The keys of the first annotation of page 1 of `pdf`, as qpdf reads them.
QStringList first_annotation_keys(const QString& pdf) {
    const test::QpdfJson json(pdf);
    const QList<QJsonObject> annotations = json.ok() ? json.annotations(0) : QList<QJsonObject>();
    return annotations.isEmpty() ? QStringList{QStringLiteral("(unread)")} : annotations.first().keys();
}

}  // namespace

class PdfiumOutputTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    QString path(const QString& name) const { return dir_.filePath(name); }

    QString numbered(int count) {
        const QString p = path(QStringLiteral("numbered-%1.pdf").arg(count));
        if (!QFile::exists(p) && !test::make_numbered_pdf(p, count)) return {};
        return p;
    }

    // A fresh copy of a numbered document, for tests that write over their input.
    QString copy_of(int count, const QString& name) {
        const QString p = path(name);
        QFile::remove(p);
        return QFile::copy(numbered(count), p) ? p : QString();
    }

private slots:
    // The file's objects are read through a module that passes every read on to the program's own and makes
    // the reading of a file whose name holds "unreadable", the rewrite of a saved copy of one whose name holds
    // "unsettled", and any copy of one whose name holds "uncopyable", fail.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        detail::object_reader_module().use_module_file(QStringLiteral(PELMAR_SLOW_OBJECT_READER_PATH));
    }

    void savesOverTheOpenedFileAndReopens() {
        const QString p = copy_of(3, QStringLiteral("self.pdf"));
        PdfiumBridge bridge;
        QVERIFY(bridge.open(p));
        Annotation note;
        note.type = QStringLiteral("Square");
        note.rect = QRectF(100, 100, 50, 50);
        QVERIFY(bridge.annotate(1, note));
        QVERIFY(bridge.delete_page(2));
        QVERIFY(bridge.save(p));
        QCOMPARE(bridge.current_path(), p);
        // The document in memory still works after its file was replaced under it.
        QCOMPARE(bridge.extract_text(0).trimmed(), QStringLiteral("Page 1"));
        QVERIFY(!bridge.render_page(1, 0.5f).isNull());
        QVERIFY(bridge.save(p));  // and again

        PdfiumBridge reopened;
        QVERIFY(reopened.open(p));
        QCOMPARE(order_of(p), (QList<int>{0, 1}));
        QCOMPARE(reopened.get_annotations(1).size(), 1);
        const test::QpdfJson json(p);
        QVERIFY2(json.ok(), qPrintable(json.error()));
        QCOMPARE(json.page_count(), 2);
        QCOMPARE(QDir(dir_.path()).entryList({QStringLiteral("self.pdf*")}, QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("self.pdf")});
    }

    // A file another program put at the path while the save was under way (after the stamp the save was told
    // to expect) is not replaced: the save answers why and the other program's bytes stay, with no copy
    // beside them. The file that is still as expected is replaced.
    void saveLeavesAFileWrittenMeanwhileAlone() {
        const QString p = copy_of(3, QStringLiteral("meanwhile.pdf"));
        PdfiumBridge bridge;
        QVERIFY(bridge.open(p));
        QVERIFY(bridge.delete_page(2));
        const std::optional<pelmar::detail::FileStamp> read = pelmar::detail::FileStamp::of(p);
        QVERIFY(read);
        const QByteArray others = test::raw_pdf({test::RawPage{}});
        QVERIFY(test::write_file(p + QStringLiteral(".other"), others));
        QVERIFY(std::rename(QFile::encodeName(p + QStringLiteral(".other")).constData(),
                            QFile::encodeName(p).constData()) == 0);
        const Status refused = bridge.save_document(p, read);
        QVERIFY(!refused);
        QVERIFY2(refused.reason().contains(QStringLiteral("changed by another program")),
                 qPrintable(refused.reason()));
        QFile file(p);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), others);
        file.close();
        QCOMPARE(QDir(dir_.path()).entryList({QStringLiteral("*meanwhile.pdf*")}, QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("meanwhile.pdf")});
        const Status written = bridge.save_document(p, pelmar::detail::FileStamp::of(p));
        QVERIFY2(written, qPrintable(written.reason()));
        QCOMPARE(test::QpdfJson(p).page_count(), 2);
    }

    void failedSaveLeavesTheTargetAlone() {
        PdfiumBridge bridge;
        QVERIFY(!bridge.save(path(QStringLiteral("nothing-open.pdf"))));
        QVERIFY(!QFile::exists(path(QStringLiteral("nothing-open.pdf"))));
        QVERIFY(bridge.open(numbered(2)));
        const QString folder = path(QStringLiteral("a-folder"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(!bridge.save(folder));
        QVERIFY(QFileInfo(folder).isDir());
        QVERIFY(!bridge.save(path(QStringLiteral("missing-folder/x.pdf"))));
        QVERIFY(!bridge.save(QString()));
        QVERIFY(!bridge.save(dir_.path() + QStringLiteral("/")));
    }

    // A copy that qpdf cannot read back never replaces the file: the write's last look refuses it and says
    // why, and the file keeps its bytes. A copy that reads replaces it.
    void unreadableCopyNeverReplacesTheFile_data() {
        QTest::addColumn<bool>("cut_short");
        QTest::newRow("copy cut short") << true;
        QTest::newRow("whole copy") << false;
    }

    void unreadableCopyNeverReplacesTheFile() {
        QFETCH(bool, cut_short);
        const QString p = path(QStringLiteral("kept.pdf"));
        const QByteArray good = test::raw_pdf({test::RawPage{}});
        QVERIFY(test::write_file(p, good));
        const QByteArray written = test::raw_pdf({test::RawPage{}, test::RawPage{}});
        const QByteArray copy = cut_short ? written.left(written.size() - 60) : written;
        AtomicFile file(p);
        QVERIFY(file.open());
        QVERIFY(file.write(copy.constData(), copy.size()));
        const bool replaced =
            file.commit([&](const QString& at) { return detail::saved_copy_problem(at, p, 2); });
        QCOMPARE(replaced, !cut_short);
        QCOMPARE(read_all(p), cut_short ? good : written);
        if (cut_short)
            QVERIFY2(file.error_string().contains(QStringLiteral("cannot be read back")),
                     qPrintable(file.error_string()));
    }

    void extractsPageRanges_data() {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QList<int>>("pages");
        QTest::newRow("clamped at the end") << 3 << 100 << true << QList<int>{3, 4, 5, 6, 7, 8, 9};
        QTest::newRow("clamped at the start") << -5 << 1 << true << QList<int>{0, 1};
        QTest::newRow("reversed") << 5 << 2 << false << QList<int>{};
    }
    void extractsPageRanges() {
        QFETCH(int, first);
        QFETCH(int, last);
        QFETCH(bool, result);
        QFETCH(QList<int>, pages);
        PdfiumBridge bridge;
        const QString out = path(QStringLiteral("range.pdf"));
        QFile::remove(out);
        QVERIFY(!bridge.extract_pages(out, first, last));
        QVERIFY(bridge.open(numbered(10)));
        QCOMPARE(bridge.extract_pages(out, first, last), result);
        if (result)
            QCOMPARE(order_of(out), pages);
        else
            QVERIFY(!QFile::exists(out));
    }

    void extractsListedPagesInListOrder() {
        PdfiumBridge bridge;
        QVERIFY(bridge.open(numbered(5)));
        const QString out = path(QStringLiteral("list.pdf"));
        QVERIFY(bridge.extract_pages(out, QList<int>{2, 2, 9, -1}));
        QCOMPARE(order_of(out), (QList<int>{2, 2}));
        QVERIFY(bridge.extract_pages(out, QList<int>{4, 0}));
        QCOMPARE(order_of(out), (QList<int>{4, 0}));
        QVERIFY(!bridge.extract_pages(out, QList<int>{7, -2}));
        QVERIFY(!bridge.extract_pages(out, QList<int>{}));
        // Extracted pages keep the boxes the file gives them.
        const test::QpdfJson json(out);
        QVERIFY2(json.ok(), qPrintable(json.error()));
        QCOMPARE(test::QpdfJson::numbers(json.page(0).value("/MediaBox")), (QList<double>{0, 0, 612, 792}));
        QVERIFY(!json.page(0).contains("/TrimBox"));
    }

    // Several files of pages are taken from one copy of the document, however many there are (each copy
    // costs a whole write of the document: a second and more on a book), and the PDF library reads that copy
    // once for all of them (a quarter of a second a file on a book); each file holds its own page, a file
    // naming a page the document lacks is not written and the others are, and the caller hears of every
    // file tried.
    void filesOfPagesComeFromOneCopyOfTheDocument() {
        PdfiumBridge bridge;
        QVERIFY(bridge.open(numbered(5)));
        const QString log = path(QStringLiteral("copies.log"));
        QFile::remove(log);
        qputenv("PELMAR_COPIES_LOG", QFile::encodeName(log));
        const QList<IPdfBridge::PageFile> files{{path(QStringLiteral("one-3.pdf")), {3}},
                                                {path(QStringLiteral("one-9.pdf")), {9}},
                                                {path(QStringLiteral("one-0.pdf")), {0}},
                                                {path(QStringLiteral("one-4.pdf")), {4}}};
        QList<int> tried;
        const QList<bool> written = bridge.extract_page_files(files, [&](int n) { tried << n; });
        qunsetenv("PELMAR_COPIES_LOG");
        QCOMPARE(written, (QList<bool>{true, false, true, true}));
        QCOMPARE(tried, (QList<int>{1, 2, 3, 4}));
        QVERIFY(!QFile::exists(files[1].path));
        for (const IPdfBridge::PageFile& file : {files[0], files[2], files[3]}) {
            QCOMPARE(order_of(file.path), file.pages);
            QCOMPARE(test::QpdfJson(file.path).page_count(), 1);
        }
        QList<QByteArray> sources, opened;
        for (const QByteArray& line : read_all(log).trimmed().split('\n'))
            (line.startsWith("opened ") ? opened : sources) << line;
        QCOMPARE(sources.size(), 3);
        QCOMPARE(QSet<QByteArray>(sources.begin(), sources.end()).size(), 1);
        QCOMPARE(opened, QList<QByteArray>{"opened " + sources.first()});
    }

    // Writing given up is asked before each file: the files before it stay, no later one is begun.
    void givenUpWritingStopsBeforeTheNextFile() {
        PdfiumBridge bridge;
        QVERIFY(bridge.open(numbered(3)));
        const QList<IPdfBridge::PageFile> files{{path(QStringLiteral("kept-0.pdf")), {0}},
                                                {path(QStringLiteral("left-1.pdf")), {1}},
                                                {path(QStringLiteral("left-2.pdf")), {2}}};
        for (const IPdfBridge::PageFile& file : files) QFile::remove(file.path);
        int tried = 0;
        const QList<bool> written = bridge.extract_page_files(
            files, [&](int n) { tried = n; }, [&] { return tried >= 1; });
        QCOMPARE(written, (QList<bool>{true, false, false}));
        QVERIFY(QFileInfo(files[0].path).size() > 0);
        QVERIFY(!QFile::exists(files[1].path) && !QFile::exists(files[2].path));

        const QString out_dir = path(QStringLiteral("split-given-up"));
        QVERIFY(!bridge.split_to_files(out_dir, QStringLiteral("part"), [] { return true; }));
        QVERIFY(QDir(out_dir).entryList(QDir::Files).isEmpty());
    }

    // A target that is no file name refuses every file of the writing, and none is tried.
    void filesOfPagesWithATargetThatIsNoFileAreRefused() {
        PdfiumBridge bridge;
        QVERIFY(bridge.open(numbered(3)));
        const QString good = path(QStringLiteral("refused-with-the-others.pdf"));
        QFile::remove(good);
        int tried = 0;
        const QList<bool> written = bridge.extract_page_files(
            {{good, {0}}, {dir_.path() + QLatin1Char('/'), {1}}}, [&](int) { ++tried; });
        QCOMPARE(written, (QList<bool>{false, false}));
        QCOMPARE(tried, 0);
        QVERIFY(!QFile::exists(good));
    }

    // A copy of pages is read back for its pages before it is put in place, so its size says nothing more: a
    // page with nothing on it, which qpdf writes in fewer than 1024 bytes, is extracted as a page.
    void emptyPageIsExtractedAsAPage() {
        const QString src = path(QStringLiteral("empty-page.pdf"));
        QVERIFY(test::write_file(src, test::raw_pdf({test::RawPage{}})));
        PdfiumBridge bridge;
        QVERIFY(bridge.open(src));
        const QString out = path(QStringLiteral("tiny.pdf"));
        QVERIFY(bridge.extract_pages(out, 0, 0));
        const test::QpdfJson json(out);
        QVERIFY2(json.ok(), qPrintable(json.error()));
        QCOMPARE(test::QpdfJson::numbers(json.page(0).value("/MediaBox")), (QList<double>{0, 0, 612, 792}));
    }

    void splitsIntoNumberedFiles() {
        PdfiumBridge bridge;
        const QString out_dir = path(QStringLiteral("split/nested"));
        QVERIFY(!bridge.split_to_files(out_dir, QStringLiteral("part")));
        QVERIFY(bridge.open(numbered(3)));
        QVERIFY(bridge.split_to_files(out_dir, QStringLiteral("part")));
        QCOMPARE(QDir(out_dir).entryList(QDir::Files),
                 (QStringList{"part_0001.pdf", "part_0002.pdf", "part_0003.pdf"}));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(order_of(QDir(out_dir).filePath(
                         QStringLiteral("part_%1.pdf").arg(i + 1, 4, 10, QLatin1Char('0')))),
                     QList<int>{i});
    }

    void splitRefusesBaseNamesThatAreNotOneFileName_data() {
        QTest::addColumn<QString>("base");
        QTest::newRow("separator") << "../escape";
        QTest::newRow("absolute") << "/tmp/x";
        QTest::newRow("dot dot") << "..";
        QTest::newRow("backslash") << "a\\b";
        QTest::newRow("empty") << "";
        QTest::newRow("NUL") << QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b");
    }
    void splitRefusesBaseNamesThatAreNotOneFileName() {
        QFETCH(QString, base);
        PdfiumBridge bridge;
        QVERIFY(bridge.open(numbered(2)));
        const QString out_dir = path(QStringLiteral("split-refused"));
        QVERIFY(!bridge.split_to_files(out_dir, base));
        QVERIFY(QDir(out_dir).entryList(QDir::Files).isEmpty());
        QVERIFY(QDir(dir_.path()).entryList({QStringLiteral("*_0001.pdf")}, QDir::Files).isEmpty());
    }

    void splitReportsAPageThatCouldNotBeWritten() {
        PdfiumBridge bridge;
        QVERIFY(bridge.open(numbered(3)));
        const QString out_dir = path(QStringLiteral("split-blocked"));
        QVERIFY(QDir().mkpath(out_dir + QStringLiteral("/doc_0002.pdf")));  // a folder where a page file goes
        QVERIFY(!bridge.split_to_files(out_dir, QStringLiteral("doc")));
        QVERIFY(QFileInfo(out_dir + QStringLiteral("/doc_0001.pdf")).isFile());
        QVERIFY(QFileInfo(out_dir + QStringLiteral("/doc_0003.pdf")).isFile());
    }

    void mergesFilesAndSkipsMissingOnes() {
        PdfiumBridge bridge;  // needs no open document
        const QString out = path(QStringLiteral("merged.pdf"));
        QVERIFY(bridge.merge_files({numbered(2), path(QStringLiteral("missing.pdf")), numbered(3)}, out));
        QCOMPARE(order_of(out), (QList<int>{0, 1, 0, 1, 2}));
        QVERIFY(bridge.merge_files({path(QStringLiteral("missing.pdf")), numbered(2)}, out));
        QCOMPARE(order_of(out), (QList<int>{0, 1}));

        const QString none = path(QStringLiteral("merged-none.pdf"));
        QVERIFY(!bridge.merge_files({path(QStringLiteral("missing.pdf"))}, none));
        QVERIFY(!bridge.merge_files({}, none));
        QVERIFY(!QFile::exists(none));
    }

    // A merged file keeps what the files' pages hold, as the qpdf program merges them: annotations key for
    // key, and form fields with their widgets under a form that keeps its default appearance.
    void mergeKeepsAnnotationsAndForms() {
        const QString form = path(QStringLiteral("merge-form.pdf"));
        const QByteArray widget = QByteArray::number(test::extra_object(1, 0)) + " 0 R";
        const QByteArray square = QByteArray::number(test::extra_object(1, 1)) + " 0 R";
        test::RawPage page;
        page.extra = "/Annots [" + widget + " " + square + "]";
        QVERIFY(test::write_file(
            form, test::raw_pdf({page}, "/AcroForm << /Fields [" + widget + "] /DA (/Helv 0 Tf 0 g) >>",
                                {"<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Ada) "
                                 "/Rect [100 700 300 720] /F 4 >>",
                                 "<< /Type /Annot /Subtype /Square /Rect [100 100 200 200] /C [1 0 0] "
                                 "/NM (sq-1) /BS << /W 3 /S /D /D [4 2] >> /F 4 >>"})));
        PdfiumBridge bridge;
        const QString out = path(QStringLiteral("merged-form.pdf"));
        QVERIFY(bridge.merge_files({numbered(2), form}, out));
        const test::QpdfJson json(out);
        QVERIFY2(json.ok(), qPrintable(json.error()));
        QCOMPARE(json.page_count(), 3);
        const QList<QJsonObject> annotations = json.annotations(2);
        QCOMPARE(annotations.size(), 2);
        const QJsonObject kept = annotations.value(1);
        QCOMPARE(kept.value("/NM").toString(), QStringLiteral("u:sq-1"));
        QCOMPARE(test::QpdfJson::numbers(kept.value("/C")), (QList<double>{1, 0, 0}));
        const QJsonObject border = kept.value("/BS").isString() ? json.object(kept.value("/BS").toString())
                                                                : kept.value("/BS").toObject();
        QCOMPARE(border.value("/S").toString(), QStringLiteral("/D"));
        const QList<QJsonObject> catalogs = json.objects_where("/Type", "/Catalog");
        QCOMPARE(catalogs.size(), 1);
        const QJsonValue acroform = catalogs.first().value("/AcroForm");
        const QJsonObject merged_form =
            acroform.isString() ? json.object(acroform.toString()) : acroform.toObject();
        QCOMPARE(merged_form.value("/DA").toString(), QStringLiteral("u:/Helv 0 Tf 0 g"));
        QCOMPARE(merged_form.value("/Fields").toArray().size(), 1);
        QCOMPARE(json.objects_where("/FT", "/Tx").value(0).value("/V").toString(), QStringLiteral("u:Ada"));
    }

    void importsAnotherFileIntoTheOpenDocument() {
        PdfiumBridge bridge;
        QVERIFY(!bridge.merge_from(numbered(2)));
        QVERIFY(bridge.open(numbered(3)));
        QVERIFY(bridge.insert_pdf_at(numbered(2), -3));
        QVERIFY(bridge.insert_pdf_at(numbered(2), 1000));
        QVERIFY(bridge.merge_from(numbered(1)));
        QVERIFY(!bridge.merge_from(path(QStringLiteral("missing.pdf"))));
        QVERIFY(!bridge.insert_pdf_at(path(QStringLiteral("missing.pdf")), 0));
        const QString out = path(QStringLiteral("imported.pdf"));
        QVERIFY(bridge.save(out));
        QCOMPARE(order_of(out), (QList<int>{0, 1, 0, 1, 2, 0, 1, 0}));
    }

    void extractsACroppedPage() {
        // Enough content that one page alone makes a file of over 1 KB.
        const QString src = path(QStringLiteral("rich.pdf"));
        QList<test::PageSpec> pages(2);
        for (int i = 0; i < 2; ++i) {
            pages[i].text.append(test::TextRun{QStringLiteral("Page %1").arg(i + 1), 72, 740});
            for (int line = 0; line < 30; ++line)
                pages[i].text.append(
                    test::TextRun{QStringLiteral("Line %1 of a page with enough text").arg(line), 72,
                                  700.0 - 20 * line, 10, QStringLiteral("Times-Roman")});
        }
        QVERIFY(test::make_pdf(src, pages));
        PdfiumBridge bridge;
        QVERIFY(bridge.open(src));
        Annotation note;
        note.rect = QRectF(100, 100, 50, 50);
        QVERIFY(bridge.annotate(1, note));
        const QString out = path(QStringLiteral("crop.pdf"));
        QVERIFY(!bridge.extract_cropped_page(out, 1, QRectF(10, 10, 0.5, 50)));
        QVERIFY(!bridge.extract_cropped_page(out, 2, QRectF(10, 10, 100, 50)));
        QVERIFY(bridge.extract_cropped_page(out, 1, QRectF(50, 600, 300, 150)));
        const test::QpdfJson json(out);
        QVERIFY2(json.ok(), qPrintable(json.error()));
        QCOMPARE(json.page_count(), 1);
        QCOMPARE(test::QpdfJson::numbers(json.page(0).value("/MediaBox")), (QList<double>{0, 0, 612, 792}));
        QCOMPARE(test::QpdfJson::numbers(json.page(0).value("/CropBox")), (QList<double>{50, 600, 350, 750}));
        QCOMPARE(test::QpdfJson::numbers(json.page(0).value("/TrimBox")), (QList<double>{50, 600, 350, 750}));
        QVERIFY(json.annotations(0).isEmpty());
        QCOMPARE(order_of(out), QList<int>{1});
        QCOMPARE(bridge.get_annotations(1).size(), 1);  // the open document keeps its annotation
    }

    void writesRasterCopiesAtTheRequestedResolution() {
        PdfiumBridge bridge;
        const QString out = path(QStringLiteral("raster.pdf"));
        QVERIFY(!bridge.extract_pages_raster(out, {0}, 1.0f));
        QVERIFY(bridge.open(numbered(2)));
        QVERIFY(bridge.extract_pages_raster(out, {0, 1}, 0.0f));  // scale 0 means 2.0: 144 dpi
        const test::QpdfJson json(out);
        QVERIFY2(json.ok(), qPrintable(json.error()));
        QCOMPARE(json.page_count(), 2);
        QCOMPARE(test::QpdfJson::numbers(json.page(0).value("/MediaBox")), (QList<double>{0, 0, 612, 792}));
        const QList<QJsonObject> images =
            json.objects_where(QStringLiteral("/Subtype"), QStringLiteral("/Image"));
        QVERIFY(!images.isEmpty());
        for (const QJsonObject& image : images) {
            QCOMPARE(image.value("/Width").toInt(), 1224);
            QCOMPARE(image.value("/Height").toInt(), 1584);
        }
        const QByteArray bytes = read_all(out);
        QVERIFY(bytes.startsWith("%PDF"));

        // A page that cannot be rendered stays blank; with nothing drawn at all there is no file.
        QVERIFY(bridge.extract_pages_raster(out, {1, 7}, 1.0f));
        QCOMPARE(test::QpdfJson(out).page_count(), 2);
        const QString none = path(QStringLiteral("raster-none.pdf"));
        QVERIFY(!bridge.extract_pages_raster(none, {7}, 1.0f));
        QVERIFY(!bridge.extract_pages_raster(none, {}, 1.0f));
        QVERIFY(!QFile::exists(none));
    }

    // Our own painting of annotations without appearance is kept and composed when the page is drawn again
    // at the same scale, whole or in tiles: the pixels are those of the first drawing, text included.
    void pageImagesDrawnAgainMatchTheFirst() {
        auto ref = [](int index) { return QByteArray::number(test::extra_object(1, index)) + " 0 R"; };
        test::RawPage page;
        page.content = test::text_content("Figures for the second quarter.", 72, 720);
        page.extra = "/Annots [" + ref(0) + " " + ref(1) + " " + ref(2) + " " + ref(3) + " " + ref(4) + "]";
        const QList<QByteArray> annots{
            "<< /Type /Annot /Subtype /Line /Rect [60 600 300 680] /L [70 610 290 670] /LE [/ClosedArrow "
            "/Circle] "
            "/IC [1 0.8 0] /C [0 0 1] /BS << /W 3 >> /F 4 >>",
            "<< /Type /Annot /Subtype /Stamp /Rect [320 600 520 660] /Name /NotApproved /F 4 >>",
            "<< /Type /Annot /Subtype /FreeText /Rect [60 450 300 560] /DA (0 0 1 rg /Helv 14 Tf) "
            "/Contents (Check July's figures against the ledger) /F 4 >>",
            "<< /Type /Annot /Subtype /Polygon /Rect [320 450 520 560] /Vertices [330 460 510 470 420 550] "
            "/C [1 0 0] /IC [0.9 0.9 1] /BS << /W 2 >> /F 4 >>",
            "<< /Type /Annot /Subtype /Circle /Rect [60 300 300 420] /C [0 0.5 0] /BS << /W 4 /S /D >> /F 4 "
            ">>"};
        const QString pdf = path(QStringLiteral("drawn-again.pdf"));
        QFile file(pdf);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(test::raw_pdf({page}, {}, annots)) > 0);
        file.close();
        PdfiumBridge bridge;
        QVERIFY(bridge.open(pdf));
        // The file's own styles are read before the scale compared here is first drawn: an image for paper,
        // off the window's thread, waits for them.
        bool printed = false;
        std::thread([&] { printed = !bridge.render_page_for_print(0, 1.0f, QRect()).isNull(); }).join();
        QVERIFY(printed);
        const float scale = 1.5f;
        const QImage first = bridge.render_page(0, scale);
        QVERIFY(!first.isNull());
        const QRect tile(200, 150, 400, 500);
        for (int again = 0; again < 3; ++again) {
            const QImage whole = bridge.render_page(0, scale);
            const QImage part = bridge.render_page_region(0, scale, tile);
            QCOMPARE(whole.size(), first.size());
            int differing = 0, largest = 0;
            for (int y = 0; y < first.height(); ++y)
                for (int x = 0; x < first.width(); ++x) {
                    const QRgb a = first.pixel(x, y);
                    for (const QRgb b : {whole.pixel(x, y),
                                         tile.contains(x, y) ? part.pixel(x - tile.x(), y - tile.y()) : a}) {
                        const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                                std::abs(qBlue(a) - qBlue(b))});
                        largest = std::max(largest, d);
                        if (d > 2) ++differing;
                    }
                }
            QVERIFY2(differing == 0,
                     qPrintable(QStringLiteral("drawing %1 again: %2 pixels differ, by up to %3")
                                    .arg(again + 1)
                                    .arg(differing)
                                    .arg(largest)));
        }
    }

    // Our own text (a text box's, a stamp's label) keeps its place and size on the page at every scale, in
    // whatever order the scales come: the glyphs a step of zoom reuses from a near scale are drawn at the
    // size of the scale asked for. Compared with the text's ink at 100%, scaled: within a pixel and a half,
    // and 2%.
    void ownTextFollowsEveryScale() {
        auto ref = [](int index) { return QByteArray::number(test::extra_object(1, index)) + " 0 R"; };
        test::RawPage page;
        page.extra = "/Annots [" + ref(0) + " " + ref(1) + "]";
        const QList<QByteArray> annots{
            "<< /Type /Annot /Subtype /FreeText /Rect [60 600 300 660] /Border [0 0 0] "
            "/DA (0 0 1 rg /Helv 14 Tf) /Contents (Check the ledger today) /F 4 >>",
            "<< /Type /Annot /Subtype /Stamp /Rect [320 600 520 660] /Name /Draft /F 4 >>"};
        const QString pdf = path(QStringLiteral("text-every-scale.pdf"));
        QFile file(pdf);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(test::raw_pdf({page}, {}, annots)) > 0);
        file.close();
        PdfiumBridge bridge;
        QVERIFY(bridge.open(pdf));
        // Where the ink of each text lies, in points from its box's top-left corner; the stamp's label is
        // looked for inside its frame.
        const QList<QRectF> boxes{QRectF(60, 132, 240, 60), QRectF(340, 140, 160, 44)};
        auto ink_in_points = [](const QImage& image, const QRectF& box, double scale) {
            const QRect area =
                QRectF(box.topLeft() * scale, box.size() * scale).toAlignedRect() & image.rect();
            QRect bounds;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x) {
                    const QRgb c = image.pixel(x, y);
                    if (qRed(c) < 200 || qGreen(c) < 200 || qBlue(c) < 200) bounds |= QRect(x, y, 1, 1);
                }
            return QRectF((bounds.left() - box.left() * scale) / scale,
                          (bounds.top() - box.top() * scale) / scale, (bounds.width()) / scale,
                          (bounds.height()) / scale);
        };
        const QImage at_one = bridge.render_page(0, 1.0f);
        QVERIFY(!at_one.isNull());
        QList<QRectF> expected;
        for (const QRectF& box : boxes) {
            expected << ink_in_points(at_one, box, 1.0);
            QVERIFY2(expected.last().width() > 40 && expected.last().height() > 8,
                     qPrintable(QStringLiteral("too little ink at 100%: %1 x %2")
                                    .arg(expected.last().width())
                                    .arg(expected.last().height())));
        }
        // Near scales after one another (steps of zoom, each rounding to a size drawn before), far ones, and
        // back; each twice, the second time as the page drawn again.
        for (const float scale : {1.5f, 1.503f, 1.51f, 1.25f, 2.0f, 1.0f, 1.87f, 1.5f, 3.0f, 1.2f}) {
            for (int again = 0; again < 2; ++again) {
                const QImage image = bridge.render_page(0, scale);
                QVERIFY(!image.isNull());
                for (qsizetype i = 0; i < boxes.size(); ++i) {
                    const QRectF got = ink_in_points(image, boxes.at(i), scale);
                    const QRectF want = expected.at(i);
                    const double slack = 1.5 / scale + 1.5;
                    const bool near = std::abs(got.left() - want.left()) <= slack &&
                                      std::abs(got.top() - want.top()) <= slack &&
                                      std::abs(got.width() - want.width()) <= slack + 0.02 * want.width() &&
                                      std::abs(got.height() - want.height()) <= slack + 0.02 * want.height();
                    QVERIFY2(near,
                             qPrintable(QStringLiteral("text %1 at %2: ink (%3, %4, %5 x %6) pt, at 100% "
                                                       "(%7, %8, %9 x %10)")
                                            .arg(i)
                                            .arg(double(scale))
                                            .arg(got.left())
                                            .arg(got.top())
                                            .arg(got.width())
                                            .arg(got.height())
                                            .arg(want.left())
                                            .arg(want.top())
                                            .arg(want.width())
                                            .arg(want.height())));
                }
            }
        }
    }

    // Our painting of a page's annotations, begun on another thread while the engine draws, is laid onto the
    // page as painting them straight onto it would draw them, and ends whether the pool has a free thread, is
    // busy with other work (nothing waits for a thread that never comes), was stopped (as the program's own
    // is when the application goes: it takes no job after), or is not there.
    void ownPaintingBesideTheEngineEndsAndMatchesStraightPainting_data() {
        QTest::addColumn<QString>("pool");
        QTest::newRow("a free thread") << QStringLiteral("free");
        QTest::newRow("every thread busy") << QStringLiteral("busy");
        QTest::newRow("a stopped thread") << QStringLiteral("stopped");
        QTest::newRow("no pool") << QStringLiteral("none");
    }
    void ownPaintingBesideTheEngineEndsAndMatchesStraightPainting() {
        QFETCH(QString, pool);
        const QList<detail::OwnDrawn> annotations = own_drawn_page();
        const OwnDrawnAtScale page(annotations, 1.37);
        detail::PaintingThread beside;
        QSemaphore release;
        if (pool == QLatin1String("busy")) QVERIFY(beside.offer([&release] { release.acquire(); }));
        if (pool == QLatin1String("stopped")) {
            beside.stop();
            bool ran = false;
            QVERIFY(!beside.offer([&ran] { ran = true; }));
            QVERIFY(!beside.waiting());
            beside.stop();  // a second stop is harmless
            QVERIFY(!ran);
        }
        const auto cache = std::make_shared<detail::OwnDrawnCache>();
        QImage laid(page.size, QImage::Format_RGB32);
        laid.fill(0xFFFFFFFFu);
        std::future<void> done = std::async(std::launch::async, [&] {
            detail::OwnLayers layers(cache, annotations, page.to_device, page.size,
                                     pool == QLatin1String("none") ? nullptr : &beside);
            QPainter painter(&laid);
            layers.finish(painter);
        });
        const bool ended = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        release.release();
        QVERIFY2(ended, "the painting waited for a thread that never came");
        done.get();
        const QString differing = pixels_differing(page.straight, laid);
        QVERIFY2(differing.isEmpty(), qPrintable(differing));
        int inked = 0;
        for (int y = 0; y < page.size.height(); ++y)
            for (int x = 0; x < page.size.width(); ++x) inked += laid.pixel(x, y) != 0xFFFFFFFFu ? 1 : 0;
        QVERIFY2(inked > 5000, qPrintable(QString::number(inked)));
    }

    // A page drawn again at a scale finds the pictures of its annotations kept from the drawing before and
    // asks the second thread for nothing (waking it cost a tenth of such a drawing); the first drawings at
    // the scale ask it, and every drawing shows what painting straight onto the page shows.
    void ownLayersOfAPageDrawnAgainAskNoThread() {
        const QList<detail::OwnDrawn> annotations = own_drawn_page();
        const OwnDrawnAtScale page(annotations, 1.5);
        detail::PaintingThread beside;
        const auto cache = std::make_shared<detail::OwnDrawnCache>();
        QList<bool> asked;
        for (int drawing = 0; drawing < 4; ++drawing) {
            // The thread ends its painting of the drawing before (a busy thread is asked for nothing anyway).
            QVERIFY(QTest::qWaitFor([&] { return beside.waiting(); }));
            QImage image(page.size, QImage::Format_RGB32);
            image.fill(0xFFFFFFFFu);
            detail::OwnLayers layers(cache, annotations, page.to_device, page.size, &beside);
            asked << layers.painting_beside();
            {
                QPainter painter(&image);
                layers.finish(painter);
            }
            const QString differing = pixels_differing(page.straight, image);
            QVERIFY2(differing.isEmpty(),
                     qPrintable(QStringLiteral("drawing %1: %2").arg(drawing).arg(differing)));
        }
        QCOMPARE(asked, QList<bool>({true, true, false, false}));
    }

    // A large page image's memory, once every copy of the image is let go, serves the next page image of
    // about its size (a page drawn again touches no fresh memory); a small image or one of another size
    // leaves it, and what is kept stays under its cap.
    void pageImageMemoryServesTheNextImageOfItsSize() {
        detail::PageImageMemory& store = detail::PageImageMemory::shared();
        const QSize page(1224, 1584);  // a Letter page at 200%: 7.4 MB
        const uchar* bits = nullptr;
        qsizetype without_it = 0;
        {
            QImage first = store.image(page);
            QVERIFY(!first.isNull());
            QCOMPARE(first.format(), QImage::Format_RGB32);
            first.fill(0xFF203040u);
            bits = first.constBits();
            without_it = store.kept_bytes();
            const QImage copy = first;  // a copy shares the memory: it comes back with the last one
            first = QImage();
            QCOMPARE(store.kept_bytes(), without_it);
        }
        const qsizetype block = store.kept_bytes() - without_it;
        QVERIFY2(block >= qsizetype(1224) * 1584 * 4, qPrintable(QString::number(block)));
        const QImage small = store.image(QSize(200, 200));
        const QImage much_larger = store.image(QSize(3000, 4000));
        QVERIFY(!small.isNull() && !much_larger.isNull());
        QCOMPARE(store.kept_bytes(), without_it + block);
        const QImage again = store.image(QSize(1226, 1587));
        QCOMPARE(again.constBits(), bits);
        QCOMPARE(again.size(), QSize(1226, 1587));
        QCOMPARE(store.kept_bytes(), without_it);
        {
            QList<QImage> many;
            for (int i = 0; i < 20; ++i) many << store.image(QSize(2000, 2000));
        }
        QVERIFY(store.kept_bytes() <= detail::PageImageMemory::kKeptBytes);
    }

    // A page drawn into memory another page image left is that page alone: nothing of the page drawn there
    // before shows.
    void pageDrawnIntoKeptMemoryShowsOnlyItself() {
        const QString p = copy_of(2, QStringLiteral("kept-memory.pdf"));
        PdfiumBridge bridge;
        QVERIFY(bridge.open(p));
        const QImage second_alone = bridge.render_page(1, 2.0f).copy();
        QVERIFY(!second_alone.isNull());
        {
            const QImage first = bridge.render_page(0, 2.0f);
            QVERIFY(!first.isNull());
            QVERIFY(first != second_alone);
        }
        const QImage second = bridge.render_page(1, 2.0f);
        QCOMPARE(second, second_alone);
    }

    void qpdfRewriteReplacesTheFileByRename() {
        const QString p = copy_of(2, QStringLiteral("rewrite.pdf"));
        PdfiumBridge bridge;
        bridge.strip_adobe_problematic_metadata(p);
        QVERIFY(read_all(p).contains("%QDF-1.0"));
        QCOMPARE(order_of(p), (QList<int>{0, 1}));
        QVERIFY(names_starting(dir_.path(), QStringLiteral(".rewrite.pdf")).isEmpty());
        bridge.strip_adobe_problematic_metadata(path(QStringLiteral("missing.pdf")));  // nothing to do
    }

    void failedWriteLeavesTheOriginalByteIdentical_data() {
        QTest::addColumn<int>("shortfall");  // bytes of the new file that cannot be written
        QTest::newRow("last write fails") << 10;
        QTest::newRow("an earlier write fails") << -1;
    }
    void failedWriteLeavesTheOriginalByteIdentical() {
        QFETCH(int, shortfall);
        const QString p = copy_of(40, QStringLiteral("full-disk.pdf"));
        const QByteArray before = read_all(p);
        PdfiumBridge bridge;
        QVERIFY(bridge.open(p));
        Annotation note;
        note.type = QStringLiteral("Square");
        note.rect = QRectF(100, 100, 50, 50);
        QVERIFY(bridge.annotate(0, note));
        const QString probe = path(QStringLiteral("full-disk-size.pdf"));
        QVERIFY(bridge.save(probe));
        const qint64 size = QFileInfo(probe).size();
        QVERIFY(size > before.size() / 2);
        {
            const FileSizeLimit limit(shortfall > 0 ? rlim_t(size - shortfall) : rlim_t(100));
            QVERIFY(limit.ok());
            QVERIFY(!bridge.save(p));
        }
        QCOMPARE(read_all(p), before);
        QVERIFY(names_starting(dir_.path(), QStringLiteral(".full-disk.pdf")).isEmpty());
        // Nothing is lost: once there is room the same document saves.
        QVERIFY(bridge.save(p));
        QCOMPARE(QFileInfo(p).size(), size);
    }

    void qpdfRewriteNeverWritesThroughAPlantedName() {
        // A fixed output name beside the file could be a link planted by another user.
        const QString p = copy_of(1, QStringLiteral("planted.pdf"));
        const QString victim = path(QStringLiteral("victim.txt"));
        QVERIFY(test::write_file(victim, "keep"));
        QVERIFY(QFile::link(victim, p + QStringLiteral(".cleaned")));
        const QFileDevice::Permissions mode =
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
        const QFileDevice::Permissions mode_bits =
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
            QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        QVERIFY(QFile::setPermissions(p, mode));
        QVERIFY(detail::rewrite_with_qpdf(p));
        QCOMPARE(read_all(victim), QByteArray("keep"));
        QVERIFY(!QFileInfo(p).isSymLink());
        QVERIFY(read_all(p).contains("%QDF-1.0"));
        QCOMPARE(QFile::permissions(p) & mode_bits, mode);
        QVERIFY(names_starting(dir_.path(), QStringLiteral(".planted.pdf")).isEmpty());
    }

    void qpdfRewriteTakesANameThatLooksLikeAnOption() {
        // A path that looks like an option and holds shell characters is a plain file name to the library.
        const QString p = copy_of(1, QStringLiteral("-weird $(touch pwned) name.pdf"));
        QVERIFY(detail::rewrite_with_qpdf(p));
        QVERIFY(read_all(p).contains("%QDF-1.0"));
        QVERIFY(!QFile::exists(path(QStringLiteral("pwned"))));
        QVERIFY(!QFile::exists(QStringLiteral("pwned")));
    }

    // A full save of a file whose annotation the engine drew with an appearance of its own: the file that
    // lands is already without that appearance and the engine's key, the moment the save answers, even when
    // the reading of the copy takes its time (held for seconds by the name "slow-read"): the program may stop
    // right after, and what stands at the path is the file the user must get.
    void savedFileLandsWithoutEngineMarks() {
        const QString p = path(QStringLiteral("drawn.pdf"));
        QVERIFY(test::write_file(p, highlight_without_appearance()));
        PdfiumBridge bridge;
        QVERIFY(bridge.open(p));
        QVERIFY(!bridge.render_page(0, 1.0f).isNull());
        const QString out = path(QStringLiteral("slow-read-drawn-saved.pdf"));
        QVERIFY(bridge.save_document(out).ok());
        const QStringList keys = first_annotation_keys(out);
        QVERIFY2(!keys.isEmpty() && !keys.contains(QStringLiteral("/PDFIUM_HasGeneratedAP")) &&
                     !keys.contains(QStringLiteral("/AP")),
                 qPrintable(keys.join(' ')));
        QVERIFY(names_starting(dir_.path(), QStringLiteral(".slow-read-drawn-saved.pdf")).isEmpty());
    }

    // The engine writes again every object it read to draw a page, its numbers rounded to its own precision
    // (595.2756 comes back as 595.27557). A save of a file with one annotation added keeps the page's boxes
    // and the catalog's opening view to the digit, as the file has them.
    void savedFileKeepsTheNumbersTheEngineWritesAgain() {
        test::RawPage page;
        page.media_box = "[0 0 595.2756 841.8898]";
        page.extra = "/CropBox [10.123457 10.654321 585.2756 831.8898]";
        const QString p = path(QStringLiteral("precise.pdf"));
        QVERIFY(test::write_file(
            p, test::raw_pdf({page}, "/OpenAction [" + QByteArray::number(test::page_object(0)) +
                                         " 0 R /XYZ 43.0920029 725.928162 null]")));
        PdfiumBridge bridge;
        QVERIFY(bridge.open(p));
        QVERIFY(!bridge.render_page(0, 1.0f).isNull());
        Annotation square;
        square.type = QStringLiteral("Square");
        square.rect = QRectF(100, 100, 50, 50);
        square.color = Qt::red;
        QVERIFY(bridge.annotate(0, square));
        QVERIFY(bridge.save_document(p).ok());

        const test::QpdfJson saved(p);
        QVERIFY2(saved.ok(), qPrintable(saved.error()));
        QCOMPARE(saved.annotations(0).size(), 1);
        QCOMPARE(test::QpdfJson::numbers(saved.page(0).value("/MediaBox")),
                 (QList<double>{0, 0, 595.2756, 841.8898}));
        QCOMPARE(test::QpdfJson::numbers(saved.page(0).value("/CropBox")),
                 (QList<double>{10.123457, 10.654321, 585.2756, 831.8898}));
        const QList<QJsonObject> catalogs =
            saved.objects_where(QStringLiteral("/Type"), QStringLiteral("/Catalog"));
        QCOMPARE(catalogs.size(), 1);
        const QJsonArray opening = catalogs.first().value("/OpenAction").toArray();
        QCOMPARE(opening.size(), 5);
        QCOMPARE(opening.at(2).toDouble(), 43.0920029);
        QCOMPARE(opening.at(3).toDouble(), 725.928162);
    }

    // When the written copy cannot be settled (the PDF library fails to rewrite it), a copy that carries the
    // engine's marks replaces nothing: the save says why, the file at the path stays byte for byte, and no
    // copy is left beside it.
    void unsettledCopyNeverReplacesTheFile() {
        const QString p = path(QStringLiteral("unsettled.pdf"));
        QVERIFY(test::write_file(p, highlight_without_appearance()));
        const QByteArray before = read_all(p);
        PdfiumBridge bridge;
        QVERIFY(bridge.open(p));
        QVERIFY(!bridge.render_page(0, 1.0f).isNull());
        const Status saved = bridge.save_document(p);
        QVERIFY(!saved.ok());
        QVERIFY2(saved.reason().contains(QStringLiteral("could not be settled")), qPrintable(saved.reason()));
        QCOMPARE(read_all(p), before);
        QVERIFY(names_starting(dir_.path(), QStringLiteral(".unsettled.pdf")).isEmpty());
    }

    // When the PDF library cannot read the written copy, even a copy that names no mark (a page turned)
    // replaces nothing: without its clean-up it would give the file what the engine changed while drawing.
    // The save says why and the file keeps every byte.
    void saveIsRefusedWhenTheCopyCannotBeRead() {
        const QString p = copy_of(2, QStringLiteral("unreadable-turned.pdf"));
        const QByteArray before = read_all(p);
        PdfiumBridge bridge;
        QVERIFY(bridge.open(p));
        QVERIFY(bridge.rotate_page(0, 90));
        const Status saved = bridge.save_document(p);
        QVERIFY(!saved.ok());
        QVERIFY2(saved.reason().contains(QStringLiteral("could not be settled")), qPrintable(saved.reason()));
        QCOMPARE(read_all(p), before);
        QVERIFY(names_starting(dir_.path(), QStringLiteral(".unreadable-turned.pdf")).isEmpty());
    }

    // A file saved as an update after signed bytes, the update written as the engine writes one: both squares
    // again, each with an appearance of the engine's making and its key, the second moved by the user (the
    // clean-up is told where it stands), and the page again, its boxes rounded as the engine writes numbers.
    // The clean-up leaves the signed bytes as they were and puts one update of its own after them in place of
    // the engine's, holding only the moved square: the untouched square reads as signed (no /AP, no key), the
    // moved one keeps its new place, the engine's made-up appearances are gone, the page's box is as signed.
    // The file passes qpdf's check.
    void updateAfterSignedBytesGivesUntouchedAnnotationsBack() {
        auto n = [](qint64 v) { return QByteArray::number(v); };
        const int first = test::extra_object(1, 0), second = test::extra_object(1, 1),
                  drawn = test::extra_object(1, 2);
        test::RawPage page;
        page.media_box = "[0 0 595.2756 841.8898]";
        page.extra = "/Annots [" + n(first) + " 0 R " + n(second) + " 0 R]";
        const QByteArray rounded_page = n(test::page_object(0)) +
                                        " 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox " +
                                        "[0 0 595.27557 841.88977] " + test::kRawFonts + " /Contents " +
                                        n(test::page_object(0) + 1) + " 0 R " + page.extra + " >>\nendobj\n";
        const QByteArray square = "<< /Type /Annot /Subtype /Square /C [0 0 1] /F 4 /Rect ";
        const QByteArray signed_bytes =
            test::raw_pdf({page}, {}, {square + "[100 100 200 200] >>", square + "[300 100 400 200] >>"});
        const QByteArray marks = " /AP << /N " + n(drawn) + " 0 R >> /PDFIUM_HasGeneratedAP true >>";
        const QByteArray update = appended_update(
            signed_bytes, first,
            {n(first) + " 0 obj\n" + square + "[100 100 200 200]" + marks + "\nendobj\n",
             n(second) + " 0 obj\n" + square + "[300 150 400 250]" + marks + "\nendobj\n",
             n(drawn) +
                 " 0 obj\n<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Length 0 >>\nstream\n\n"
                 "endstream\nendobj\n",
             rounded_page});
        const QString p = path(QStringLiteral("updated.pdf"));
        QVERIFY(test::write_file(p, signed_bytes + update));

        QCOMPARE(detail::settle_written_update(p, signed_bytes.size(), {{.place = {0, 1}, .changed = true}}),
                 QString());
        const QByteArray after = read_all(p);
        QVERIFY(after.startsWith(signed_bytes));
        const QByteArray appended = after.mid(signed_bytes.size());
        QCOMPARE(appended.count(" 0 obj"), 1);
        QVERIFY(appended.contains(n(second) + " 0 obj"));
        QVERIFY(!appended.contains("PDFIUM"));
        const test::QpdfJson json(p);
        QVERIFY2(json.ok(), qPrintable(json.error()));
        const QList<QJsonObject> squares = json.annotations(0);
        QCOMPARE(squares.size(), 2);
        QStringList untouched = squares[0].keys();
        untouched.sort();
        QCOMPARE(untouched, (QStringList{"/C", "/F", "/Rect", "/Subtype", "/Type"}));
        QCOMPARE(test::QpdfJson::numbers(squares[1].value("/Rect")), (QList<double>{300, 150, 400, 250}));
        QCOMPARE(test::QpdfJson::numbers(json.page(0).value("/MediaBox")),
                 (QList<double>{0, 0, 595.2756, 841.8898}));
        QProcess check;
        check.start(QStringLiteral("qpdf"), {QStringLiteral("--check"), p});
        QVERIFY(check.waitForFinished(30000));
        QVERIFY2(check.exitCode() == 0, check.readAll().constData());
        // Nothing more to give back: the file stays as it is.
        QCOMPARE(detail::settle_written_update(p, signed_bytes.size(), {{.place = {0, 1}, .changed = true}}),
                 QString());
        QCOMPARE(read_all(p), after);
    }

    // The same, with a Line the user moved after the signature: the engine's update gives it the engine's
    // made-up appearance and key, and the clean-up is told where its points stood. The update after the
    // signed bytes, in place of the engine's, holds the Line alone, written anew without either, its /L
    // carried with its /Rect, its text (not ASCII) as it was; the signed bytes stay as they were.
    void updateAfterSignedBytesWritesChangedAnnotationsWithoutMarks() {
        auto n = [](qint64 v) { return QByteArray::number(v); };
        const int line = test::extra_object(1, 0), drawn = test::extra_object(1, 1);
        const QString text = QStringLiteral("Plan f\u00fcr Montag");
        QByteArray utf16 = "\xfe\xff";
        for (const QChar c : text) {
            utf16 += char(c.unicode() >> 8);
            utf16 += char(c.unicode() & 0xff);
        }
        test::RawPage page;
        page.extra = "/Annots [" + n(line) + " 0 R]";
        const QByteArray body =
            "<< /Type /Annot /Subtype /Line /C [0 0 1] /F 4 /Contents <" + utf16.toHex() + "> ";
        const QByteArray signed_bytes =
            test::raw_pdf({page}, {}, {body + "/Rect [60 600 300 700] /L [70 610 290 690] >>"});
        const QByteArray update = appended_update(
            signed_bytes, line,
            {n(line) + " 0 obj\n" + body + "/Rect [100 500 340 600] /L [70 610 290 690] /AP << /N " +
                 n(drawn) +
                 " 0 R >> /PDFIUM_HasGeneratedAP true "
                 ">>\nendobj\n",
             n(drawn) +
                 " 0 obj\n<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Length 0 >>\nstream\n\n"
                 "endstream\nendobj\n"});
        const QString p = path(QStringLiteral("moved after signing.pdf"));
        QVERIFY(test::write_file(p, signed_bytes + update));

        QCOMPARE(detail::settle_written_update(
                     p, signed_bytes.size(),
                     {{.place = {0, 0}, .changed = true, .placed_from = QRectF(60, 600, 240, 100)}}),
                 QString());
        const QByteArray after = read_all(p);
        QVERIFY(after.startsWith(signed_bytes));
        QCOMPARE(after.mid(signed_bytes.size()).count(" 0 obj"), 1);
        QVERIFY(!after.mid(signed_bytes.size()).contains("PDFIUM"));
        const test::QpdfJson json(p);
        QVERIFY2(json.ok(), qPrintable(json.error()));
        const QList<QJsonObject> lines = json.annotations(0);
        QCOMPARE(lines.size(), 1);
        QStringList keys = lines[0].keys();
        keys.sort();
        QCOMPARE(keys, (QStringList{"/C", "/Contents", "/F", "/L", "/Rect", "/Subtype", "/Type"}));
        QCOMPARE(test::QpdfJson::numbers(lines[0].value("/L")), (QList<double>{110, 510, 330, 590}));
        QCOMPARE(test::QpdfJson::numbers(lines[0].value("/Rect")), (QList<double>{100, 500, 340, 600}));
        QCOMPARE(lines[0].value("/Contents").toString(), QStringLiteral("u:") + text);
        QProcess check;
        check.start(QStringLiteral("qpdf"), {QStringLiteral("--check"), p});
        QVERIFY(check.waitForFinished(30000));
        QVERIFY2(check.exitCode() == 0, check.readAll().constData());
    }

    // An annotation our editing moved or resized: the writer is told the rectangle it had in the file, and
    // the clean-up of the saved file carries its /L, /Vertices or /CL from that rectangle onto its /Rect; a
    // rectangle that came back leaves the file's very numbers.
    void movedPointsFollowTheirRectangle_data() {
        QTest::addColumn<QByteArray>("annotation");
        QTest::addColumn<QRectF>("placed_from");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QList<double>>("points");
        QTest::newRow("line moved") << QByteArray(
                                           "/Subtype /Line /Rect [100 500 340 600] /L [70 610 290 690]")
                                    << QRectF(60, 600, 240, 100) << QByteArray("/L")
                                    << QList<double>{110, 510, 330, 590};
        QTest::newRow("polygon made twice as wide")
            << QByteArray("/Subtype /Polygon /Rect [340 300 740 440] /Vertices [350 310 530 330 440 430]")
            << QRectF(340, 300, 200, 140) << QByteArray("/Vertices")
            << QList<double>{360, 310, 720, 330, 540, 430};
        QTest::newRow("callout moved")
            << QByteArray(
                   "/Subtype /FreeText /DA (/Helv 12 Tf 0 g) /Rect [110 110 210 160] /CL [50 50 80 80 100 "
                   "125]")
            << QRectF(100, 100, 100, 50) << QByteArray("/CL") << QList<double>{60, 60, 90, 90, 110, 135};
        QTest::newRow("move undone") << QByteArray(
                                            "/Subtype /Line /Rect [60 600 300 700] /L [70.5 610.25 290 690]")
                                     << QRectF(60, 600, 240, 100) << QByteArray("/L")
                                     << QList<double>{70.5, 610.25, 290, 690};
    }

    void movedPointsFollowTheirRectangle() {
        QFETCH(QByteArray, annotation);
        QFETCH(QRectF, placed_from);
        QFETCH(QByteArray, key);
        QFETCH(QList<double>, points);
        test::RawPage page;
        page.extra = "/Annots [" + QByteArray::number(test::extra_object(1, 0)) + " 0 R]";
        const QString p = path(QStringLiteral("moved-points.pdf"));
        QVERIFY(
            test::write_file(p, test::raw_pdf({page}, {}, {"<< /Type /Annot " + annotation + " /F 4 >>"})));
        QCOMPARE(detail::settle_written_copy(
                     p, QString(), {{.place = {0, 0}, .changed = true, .placed_from = placed_from}}),
                 QString());
        const test::QpdfJson json(p);
        QVERIFY2(json.ok(), qPrintable(json.error()));
        const QList<QJsonObject> saved = json.annotations(0);
        QCOMPARE(saved.size(), 1);
        QCOMPARE(test::QpdfJson::numbers(saved[0].value(QString::fromLatin1(key))), points);
    }

    // The PDF library fails partway through a copy (the test's module fails any copy of a file whose name
    // holds "uncopyable", after writing part of it): the command is refused, with a reason where it gives one,
    // and the file already at the target keeps every byte, with nothing left beside it.
    void failedCopyLeavesTheTargetAsItWas_data() {
        QTest::addColumn<QString>("writer");
        QTest::addColumn<QString>("target");  // the file there before
        QTest::newRow("print to a file") << QStringLiteral("print") << QStringLiteral("printed.pdf");
        QTest::newRow("extract pages") << QStringLiteral("extract") << QStringLiteral("extracted.pdf");
        QTest::newRow("split into files") << QStringLiteral("split") << QStringLiteral("part_0002.pdf");
        QTest::newRow("rewrite in place") << QStringLiteral("rewrite") << QStringLiteral("uncopyable-keep.pdf");
    }
    void failedCopyLeavesTheTargetAsItWas() {
        QFETCH(QString, writer);
        QFETCH(QString, target);
        const QString source = copy_of(3, QStringLiteral("uncopyable-letters.pdf"));
        const QString out = path(target);
        if (out != source) QVERIFY(test::write_file(out, "the user's own file"));
        const QByteArray before = read_all(out);
        PdfiumBridge bridge;
        QVERIFY(bridge.open(source));
        if (writer == QLatin1String("print")) {
            const Status printed = bridge.print_to_file(out, {0, 2});
            QVERIFY(!printed.ok());
            QVERIFY2(printed.reason().startsWith(QStringLiteral("qpdf could not copy the pages: made to fail")),
                     qPrintable(printed.reason()));
        } else if (writer == QLatin1String("extract")) {
            QVERIFY(!bridge.extract_pages(out, 0, 1));
        } else if (writer == QLatin1String("split")) {
            QVERIFY(!bridge.split_to_files(dir_.path(), QStringLiteral("part")));
            QVERIFY(!QFile::exists(path(QStringLiteral("part_0001.pdf"))));
        } else {
            bridge.close();
            QVERIFY(!detail::rewrite_with_qpdf(out));
        }
        QCOMPARE(read_all(out), before);
        QVERIFY(names_starting(dir_.path(), QLatin1Char('.') + target).isEmpty());
    }

    // A copy of pages given up (a print to a file cancelled, or the program closed meanwhile) stops before
    // its file is begun, whether it was given up before the document's copy was written or after: it says it
    // was cancelled, and the file already at the target keeps every byte.
    void givenUpCopyLeavesTheTargetAsItWas_data() {
        QTest::addColumn<int>("asks");  // the ask that gives up: the first comes before the document's copy
        QTest::newRow("before the document's copy") << 1;
        QTest::newRow("before the file") << 2;
    }
    void givenUpCopyLeavesTheTargetAsItWas() {
        QFETCH(int, asks);
        PdfiumBridge bridge;
        QVERIFY(bridge.open(numbered(3)));
        const QString out = path(QStringLiteral("given-up.pdf"));
        QVERIFY(test::write_file(out, "the user's own file"));
        int asked = 0;
        const Status printed = bridge.print_to_file(out, {0, 2}, [&] { return ++asked >= asks; });
        QVERIFY(!printed.ok());
        QCOMPARE(printed.error().kind(), FailureKind::Cancelled);
        QCOMPARE(asked, asks);
        QCOMPARE(read_all(out), QByteArray("the user's own file"));
        QVERIFY(names_starting(dir_.path(), QStringLiteral(".given-up.pdf")).isEmpty());
    }
};

QTEST_MAIN(PdfiumOutputTest)
#include "test_pdfium_output.moc"
