// A document of large photographs leaves the engine holding every picture it read until the document closes.
// Once the window has been still for a moment, a document the user has not changed is read afresh from its
// file and that memory goes; a changed document, one whose file changed, and one that background work is
// using keep everything as it is. Measured by the heap's bytes in use (what every allocation of the process,
// the engine's among them, holds), against what reading the pages added.
#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <malloc.h>

#include <cstdio>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's runtime answers this; GCC ships no header that declares it.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "bridge/bridge_lease.h"
#include "bridge/detail/idle_heap_release.h"
#include "bridge/detail/idle_reopen.h"
#include "bridge/pdfium/engine.h"
#include "bridge/pdfium/image_heap.h"
#include "bridge/pdfium_bridge.h"
#include "tests/bridge/raw_pdf.h"

namespace {

using pelmar::detail::IdleHeapRelease;

// Bytes the process's allocations hold now.
qint64 allocated() {
#if defined(__SANITIZE_ADDRESS__)
    return qint64(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 heap = mallinfo2();
    return qint64(heap.uordblks + heap.hblkhd);
#endif
}

// A photograph of fine grain, which JPEG cannot make small: about a megabyte.
QByteArray grainy_jpeg() {
    QImage image(1000, 1000, QImage::Format_RGB32);
    QRandomGenerator random(65);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) line[x] = random.generate() | 0xFF000000u;
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return jpeg;
}

// Pages each of one photograph (an object of its own) under a caption, enough of them for a file larger than
// what the engine is asked to let go of. `plain` draws no photographs: a file of the same pages, blank.
QByteArray photo_document(const QByteArray& jpeg, int pages, bool plain = false) {
    QByteArray kids;
    QList<QByteArray> bodies{
        "<< /Type /Catalog /Pages 2 0 R >>", {}, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    for (int p = 0; p < pages; ++p) {
        const int page = 4 + 3 * p;
        kids += QByteArray::number(page) + " 0 R ";
        const QByteArray draw =
            plain ? QByteArray("q Q")
                  : "q 500 0 0 500 50 250 cm /Im0 Do Q BT /F1 14 Tf 50 200 Td (Photograph " +
                        QByteArray::number(p + 1) + ") Tj ET";
        bodies << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Resources << /Font << /F1 3 0 R >> "
                  "/XObject << /Im0 " +
                      QByteArray::number(page + 2) + " 0 R >> >> /Contents " + QByteArray::number(page + 1) +
                      " 0 R >>";
        bodies << "<< /Length " + QByteArray::number(draw.size()) + " >>\nstream\n" + draw + "\nendstream";
        bodies << "<< /Type /XObject /Subtype /Image /Width 1000 /Height 1000 /ColorSpace /DeviceRGB "
                  "/BitsPerComponent 8 /Filter /DCTDecode /Length " +
                      QByteArray::number(jpeg.size()) + " >>\nstream\n" + jpeg + "\nendstream";
    }
    bodies[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>";
    return pelmar::test::pdf_of_objects(bodies);
}

// Whether the page image shows the photograph: the grain is anything but paper white.
bool shows_photograph(const QImage& page) {
    if (page.isNull()) return false;
    int coloured = 0;
    for (int y = page.height() / 4; y < page.height() / 2; y += 3)
        for (int x = page.width() / 4; x < page.width() * 3 / 4; x += 3)
            if (page.pixel(x, y) != 0xFFFFFFFFu) ++coloured;
    return coloured > 100;
}

// The heap in use now beside what it was after reading the pages and before, for a failure's message.
QString heap_figures(qint64 read, qint64 before) {
    return QStringLiteral("%1 bytes in use, %2 after reading the pages, %3 before")
        .arg(allocated())
        .arg(read)
        .arg(before);
}

// Waits until the engine has lain unused long enough for a document to be read afresh.
void let_the_engine_rest() {
    QTest::qWait(pelmar::detail::IdleReopen::kEngineRestMs + 300);
}

}  // namespace

class TestIdleReopen : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        jpeg_ = grainy_jpeg();
        QVERIFY(jpeg_.size() > 200 * 1024);
        pages_ = int(pelmar::PdfiumBridge::kLargeSourceBytes * 3 / 2 / jpeg_.size()) + 1;
        path_ = dir_.filePath(QStringLiteral("photographs.pdf"));
        QVERIFY(pelmar::test::write_file(path_, photo_document(jpeg_, pages_)));
    }

    // Every page drawn, as paging through does; what the engine holds of them goes once the window is still,
    // and the document still draws its pages and reads the text of a page whose text was taken before.
    void anUnchangedDocumentLetsGoOfWhatItReadOnceTheWindowIsStill_data() {
        QTest::addColumn<bool>("another_open");
        QTest::newRow("the one document") << false;
        // Asking the other document takes the engine: that must not count as the engine being in use.
        QTest::newRow("another document opened before it") << true;
    }
    void anUnchangedDocumentLetsGoOfWhatItReadOnceTheWindowIsStill() {
        QFETCH(bool, another_open);
        pelmar::PdfiumBridge other;
        if (another_open) QVERIFY(other.open(path_));
        pelmar::PdfiumBridge bridge;
        QVERIFY(bridge.open(path_));
        const pelmar::TextPageHandle text = bridge.load_text_page(1);
        QVERIFY(text);
        const QString caption = bridge.text_extract(text);
        QVERIFY(caption.contains(QStringLiteral("Photograph 2")));
        const qint64 before = allocated();
        read_every_page(bridge);
        const qint64 read = allocated();
        const qint64 grown = read - before;
        QVERIFY2(grown > pages_ * jpeg_.size() / 2,
                 qPrintable(QStringLiteral("reading the pages added %1 bytes").arg(grown)));
        IdleHeapRelease::shared().note_activity();
        QTRY_VERIFY2_WITH_TIMEOUT(
            allocated() < read - grown / 2,
            qPrintable(heap_figures(read, before)),
            IdleHeapRelease::kStillMs + 10000);
        QCOMPARE(bridge.page_count(), pages_);
        QVERIFY(shows_photograph(bridge.render_page(pages_ - 1, 0.2f)));
        QCOMPARE(bridge.text_extract(text), caption);
        QVERIFY(bridge.char_box(text, 0).isValid());
        bridge.close_text_page(text);
    }

    // What the user has, kept through the still moment: a change lives only in the engine's document, and a
    // file changed on disk is not the document on screen.
    void whatTheUserHasStaysThroughTheStillMoment_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("a page turned") << QStringLiteral("rotate");
        QTest::newRow("an annotation added") << QStringLiteral("annotate");
        QTest::newRow("the file replaced by blank pages") << QStringLiteral("replace file");
    }
    void whatTheUserHasStaysThroughTheStillMoment() {
        QFETCH(QString, change);
        const QString path = dir_.filePath(QStringLiteral("kept.pdf"));
        QVERIFY(pelmar::test::write_file(path, photo_document(jpeg_, pages_)));
        pelmar::PdfiumBridge bridge;
        QVERIFY(bridge.open(path));
        read_every_page(bridge);
        if (change == QLatin1String("rotate")) {
            QVERIFY(bridge.rotate_page(0, 90));
        } else if (change == QLatin1String("annotate")) {
            pelmar::Annotation square;
            square.type = QStringLiteral("Square");
            square.rect = QRectF(100, 100, 200, 150);
            QVERIFY(bridge.annotate(0, square));
        } else {
            // Written beside it and renamed over it, as a program saving the file does.
            const QString beside = path + QStringLiteral(".new");
            QVERIFY(pelmar::test::write_file(beside, photo_document(jpeg_, pages_, true)));
            QVERIFY(::rename(QFile::encodeName(beside).constData(), QFile::encodeName(path).constData()) ==
                    0);
        }
        let_the_engine_rest();
        IdleHeapRelease::release_now();
        if (change == QLatin1String("rotate")) QCOMPARE(bridge.page_rotation(0), 90);
        if (change == QLatin1String("annotate")) QCOMPARE(bridge.get_annotations(0).size(), 1);
        QVERIFY(shows_photograph(bridge.render_page(pages_ - 1, 0.2f)));
    }

    // Work on another thread that holds the bridge (printing, detection) finds the document as it was; once
    // it lets go, the document is read afresh at the next still moment.
    void aDocumentInUseByBackgroundWorkIsReadAfreshOnlyOnceItIsFree() {
        pelmar::PdfiumBridge bridge;
        QVERIFY(bridge.open(path_));
        const qint64 before = allocated();
        read_every_page(bridge);
        const qint64 read = allocated();
        const qint64 grown = read - before;
        QVERIFY(grown > pages_ * jpeg_.size() / 2);
        pelmar::BridgeLease lease(&bridge);
        {
            const pelmar::LeasedBridge use(lease);
            QVERIFY(use.bridge() == &bridge);
            let_the_engine_rest();
            QVERIFY(IdleHeapRelease::release_now());
            QVERIFY2(allocated() > read - grown / 4, qPrintable(heap_figures(read, before)));
            IdleHeapRelease::shared().note_activity();
            QTest::qWait(IdleHeapRelease::kStillMs + 1000);
            QVERIFY(allocated() > read - grown / 4);
        }
        // Asked again once the window has been still once more, now that nothing holds the bridge.
        QTRY_VERIFY2_WITH_TIMEOUT(
            allocated() < read - grown / 2,
            qPrintable(heap_figures(read, before)),
            IdleHeapRelease::kStillMs + 10000);
        QVERIFY(shows_photograph(bridge.render_page(0, 0.2f)));
    }

    // The pages the window showed last are read again with the document: the first thing done on them after
    // the still moment (a search marking a hit there, a selection) does not read their pictures from the file
    // again, while a page read only in the background (a thumbnail) is read from the file as before.
    void thePagesOnScreenAreReadAgainWithTheDocument() {
        pelmar::PdfiumBridge bridge;
        QVERIFY(bridge.open(path_));
        const qint64 before = allocated();
        {
            const pelmar::engine::EngineUseScope thumbnails(pelmar::engine::EngineUse::Background);
            read_every_page(bridge);
        }
        QVERIFY(shows_photograph(bridge.render_page(2, 0.2f)));  // for the view
        const qint64 read = allocated();
        const qint64 grown = read - before;
        // Released here, not by the still window's worker: the heap measured below must be the one after the
        // whole reading afresh, and the worker's document is let go of before the pages on screen are read.
        let_the_engine_rest();
        IdleHeapRelease::release_now();
        QVERIFY2(allocated() < read - grown / 2, qPrintable(heap_figures(read, before)));
        const qint64 at_rest = allocated();
        const pelmar::TextPageHandle shown = bridge.load_text_page(2);
        const qint64 shown_read = allocated() - at_rest;
        const pelmar::TextPageHandle other = bridge.load_text_page(5);
        const qint64 other_read = allocated() - at_rest - shown_read;
        QVERIFY(shown && other);
        bridge.close_text_page(shown);
        bridge.close_text_page(other);
        QVERIFY2(shown_read < jpeg_.size() / 2,
                 qPrintable(QStringLiteral("the shown page's text read %1 bytes").arg(shown_read)));
        QVERIFY2(other_read > jpeg_.size() / 2,
                 qPrintable(QStringLiteral("another page's text read %1 bytes").arg(other_read)));
    }

    // Read from end to end without a still moment (the full-text index reads every page, a reader pages on
    // and on): once the pages read would leave much of the file in the engine, the document is read afresh
    // between two reads, so the engine holds a part of the file, not all of it; the pages still draw and a
    // text taken before still reads.
    void aDocumentReadFarIsReadAfreshWithoutWaitingForAStillWindow() {
        const int pages = int(pelmar::PdfiumBridge::kMostHeldBytes * 3 / 2 / jpeg_.size()) + 1;
        const QString path = dir_.filePath(QStringLiteral("many-photographs.pdf"));
        QVERIFY(pelmar::test::write_file(path, photo_document(jpeg_, pages)));
        pelmar::PdfiumBridge bridge;
        QVERIFY(bridge.open(path));
        const pelmar::TextPageHandle text = bridge.load_text_page(0);
        QVERIFY(text);
        const qint64 before = allocated();
        for (int page = 0; page < pages; ++page) {
            QVERIFY(shows_photograph(bridge.render_page(page, 0.2f)));
            // A page every few milliseconds, as the index reads them: the engine is free between two.
            QTest::qWait(2);
        }
        const qint64 all = qint64(pages) * jpeg_.size();
        QTRY_VERIFY2_WITH_TIMEOUT(allocated() - before < all / 2,
                                  qPrintable(QStringLiteral("%1 bytes more than before reading %2 bytes of pages")
                                                 .arg(allocated() - before)
                                                 .arg(all)),
                                  IdleHeapRelease::kStillMs / 2);
        QVERIFY(shows_photograph(bridge.render_page(pages - 1, 0.2f)));
        QVERIFY(shows_photograph(bridge.render_page(0, 0.2f)));
        QVERIFY(bridge.text_extract(text).contains(QStringLiteral("Photograph 1")));
        bridge.close_text_page(text);
        bridge.close();
        QFile::remove(path);
    }

private:
    void read_every_page(pelmar::PdfiumBridge& bridge) {
        for (int page = 0; page < pages_; ++page) QVERIFY(shows_photograph(bridge.render_page(page, 0.2f)));
    }

    QTemporaryDir dir_;
    QByteArray jpeg_;
    int pages_ = 0;
    QString path_;
};

// As the program's main does: the heap is set up before any thread is made.
int main(int argc, char** argv) {
    pelmar::engine::prepare_heap_for_page_images();
    QCoreApplication application(argc, argv);
    TestIdleReopen test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_idle_reopen.moc"
