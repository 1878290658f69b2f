#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bridge/detail/idle_heap_release.h"
#include "bridge/detail/page_image_memory.h"
#include "bridge/detail/photo_page.h"
#include "bridge/pdfium/image_heap.h"
#include "bridge/pdfium_bridge.h"
#include "tests/bridge/raw_pdf.h"

// A page that is one large photograph makes the engine unpack the image into blocks of tens of megabytes for each
// render. Once the heap is set up for page images, a render reuses the memory an earlier render gave back, on
// whichever worker it runs, and the first renders take fresh memory in huge pages where the system has them;
// measured by the page faults of the rendering thread (a fault is memory touched for the first time).
namespace {

constexpr int kImageWidth = 2000;
constexpr int kImageHeight = 2800;
// The 4 KB pages of the image unpacked: what one render touches at the least.
constexpr long kUnpackedPages = long(kImageWidth) * kImageHeight * 3 / 4096;

long thread_faults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// The page's render at 100% on a thread of its own, which stays until `release` is called, as the render pool's
// threads stay; gives the faults of the render.
class RenderThread {
public:
    RenderThread(pelmar::PdfiumBridge& bridge, int page) {
        thread_ = std::thread([this, &bridge, page] {
            const long before = thread_faults();
            const QImage image = bridge.render_page(page, 1.0f);
            const long faults = thread_faults() - before;
            std::unique_lock lock(mutex_);
            faults_ = image.isNull() ? -1 : faults;
            done_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_; });
        });
    }
    ~RenderThread() {
        release();
        thread_.join();
    }
    // The render's page faults, or -1 when it drew nothing; waits for it.
    long faults() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return done_; });
        return faults_;
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    bool released_ = false;
    long faults_ = 0;
    std::thread thread_;
};

// A file of `pages` pages, each one photograph-sized JPEG over the whole page.
QByteArray photo_pages(int pages) {
    QImage image(kImageWidth, kImageHeight, QImage::Format_RGB32);
    for (int y = 0; y < kImageHeight; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < kImageWidth; ++x) line[x] = qRgb((x / 8) & 255, (y / 11) & 255, ((x + y) / 16) & 255);
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 80);
    QByteArray kids;
    QList<QByteArray> bodies{"<< /Type /Catalog /Pages 2 0 R >>", {}};
    for (int p = 0; p < pages; ++p) {
        const int page = 3 + 3 * p;
        kids += QByteArray::number(page) + " 0 R ";
        const QByteArray draw = "q 595 0 0 842 0 0 cm /Im0 Do Q";
        bodies << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /XObject << /Im0 " +
                      QByteArray::number(page + 2) + " 0 R >> >> /Contents " + QByteArray::number(page + 1) +
                      " 0 R >>";
        bodies << "<< /Length " + QByteArray::number(draw.size()) + " >>\nstream\n" + draw + "\nendstream";
        bodies << "<< /Type /XObject /Subtype /Image /Width " + QByteArray::number(kImageWidth) + " /Height " +
                      QByteArray::number(kImageHeight) +
                      " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length " +
                      QByteArray::number(jpeg.size()) + " >>\nstream\n" + jpeg + "\nendstream";
    }
    bodies[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>";
    return pelmar::test::pdf_of_objects(bodies);
}

// The process's resident memory, in MB.
double resident_mb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return -1;
}

// What a zoom's or a page turn's renders leave in the heap: 60 blocks of 4 MB touched, every tenth still held
// (the pages the view keeps) and the rest freed between them, 216 MB; the held ones go with the object.
class HeldBlocks {
public:
    HeldBlocks() {
        std::vector<void*> all;
        for (int i = 0; i < kBlocks; ++i) {
            void* block = std::malloc(kBlockBytes);
            if (!block) break;
            std::memset(block, i + 1, kBlockBytes);
            all.push_back(block);
        }
        made_ = all.size() == size_t(kBlocks);
        for (size_t i = 0; i < all.size(); ++i) {
            if (i % 10 == 9)
                held_.push_back(all[i]);
            else
                std::free(all[i]);
        }
    }
    ~HeldBlocks() {
        for (void* block : held_) std::free(block);
    }
    HeldBlocks(const HeldBlocks&) = delete;
    HeldBlocks& operator=(const HeldBlocks&) = delete;
    bool made() const { return made_; }

private:
    static constexpr int kBlocks = 60;
    static constexpr size_t kBlockBytes = size_t(4) << 20;
    std::vector<void*> held_;
    bool made_ = false;
};

bool huge_pages_offered() {
    std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string line;
    std::getline(setting, line);
    return !line.empty() && line.find("[never]") == std::string::npos;
}

}  // namespace

class TestImageHeap : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("a sanitizer's allocator replaces the heap these tests are about");
#endif
        QVERIFY(dir_.isValid());
        path_ = dir_.filePath(QStringLiteral("photos.pdf"));
        QVERIFY(pelmar::test::write_file(path_, photo_pages(3)));
    }

    // The first render of a large image in the process (this test runs first) takes fresh memory 2 MB at a time
    // where the system has transparent huge pages, rather than a fault per 4 KB page.
    void theFirstLargeRenderTakesFreshMemoryInHugePages() {
        if (!huge_pages_offered()) QSKIP("this system offers no transparent huge pages");
        pelmar::PdfiumBridge bridge;
        QVERIFY(bridge.open(path_));
        RenderThread render(bridge, 2);
        const long faults = render.faults();
        QVERIFY(faults >= 0);
        QVERIFY2(faults < kUnpackedPages / 4,
                 qPrintable(QStringLiteral("the render touched %1 fresh 4 KB pages").arg(faults)));
    }

    // The render pool keeps its threads: the second page, rendered on another of them after the first page's
    // render gave its memory back, touches little memory for the first time.
    void aRenderReusesTheMemoryAnEarlierRenderOnAnotherThreadGaveBack() {
        pelmar::PdfiumBridge bridge;
        QVERIFY(bridge.open(path_));
        RenderThread first(bridge, 0);
        QVERIFY(first.faults() >= 0);
        RenderThread second(bridge, 1);
        const long faults = second.faults();
        QVERIFY(faults >= 0);
        QVERIFY2(faults < kUnpackedPages / 4,
                 qPrintable(QStringLiteral("the second render touched %1 fresh 4 KB pages (first: %2)")
                                .arg(faults)
                                .arg(first.faults())));
    }

    // Paging through photographs leaves the heap with much memory freed between blocks still held (the pages
    // kept in the view's cache), and the page-image blocks kept for the next render. Once the window has been
    // still for a moment, both go back to the system: the process's resident memory falls by what was freed.
    void memoryFreedByRendersGoesBackOnceTheWindowIsStill() {
        pelmar::PdfiumBridge bridge;
        QVERIFY(bridge.open(path_));
        // Page images in the kept blocks, as the view's renders leave them.
        QVERIFY(!bridge.render_page(0, 1.5f).isNull());
        QVERIFY(!bridge.render_page(1, 1.0f).isNull());
        const qsizetype kept_before = pelmar::detail::PageImageMemory::shared().kept_bytes();
        QVERIFY(kept_before > 0);
        const HeldBlocks blocks;
        QVERIFY(blocks.made());
        const double held = resident_mb();
        pelmar::detail::IdleHeapRelease::shared().note_activity();
        // 54 blocks of 4 MB were freed; what the next render needs stays, at least 120 MB of the rest goes.
        QTRY_VERIFY2_WITH_TIMEOUT(held - resident_mb() > 120,
                                  qPrintable(QStringLiteral("resident %1 MB, %2 MB before the stillness")
                                                 .arg(resident_mb())
                                                 .arg(held)),
                                  pelmar::detail::IdleHeapRelease::kStillMs + 10000);
        QVERIFY(pelmar::detail::PageImageMemory::shared().kept_bytes() <= kept_before);
    }

    // Back to a fraction of the zoom (Fit Page from 400%), the view draws images a quarter the size of those
    // just freed: the memory they left, the photographs decoded for them and the page-image blocks kept but the
    // newest go back once nothing has been drawn for a moment, not only once the window is still. After a step
    // that takes memory of that size again (a page turned) they stay until then.
    void memoryFreedByALargerZoomGoesBackOnceTheViewSettled_data() {
        QTest::addColumn<bool>("zoomed_out");
        QTest::newRow("back to a quarter of the zoom") << true;
        QTest::newRow("a page turned") << false;
    }
    void memoryFreedByALargerZoomGoesBackOnceTheViewSettled() {
        QFETCH(bool, zoomed_out);
        using pelmar::detail::DecodedPictures;
        using pelmar::detail::IdleHeapRelease;
        using pelmar::detail::PageImageMemory;
        pelmar::PdfiumBridge bridge;
        QVERIFY(bridge.open(path_));
        QVERIFY(bridge.annotations_absent());
        // The zoom's photograph decoded and two of its page images let go, as the view's renders leave them.
        const pelmar::IPdfBridge::Prepared prepared = bridge.prepare_page_unless(0, 2.0f, QRect(), {});
        QVERIFY2(prepared.draw, "the engine drew the page of one photograph");
        QVERIFY(!prepared.draw().isNull());
        {
            const QImage pages[] = {PageImageMemory::shared().image(QSize(1600, 2300)),
                                    PageImageMemory::shared().image(QSize(1200, 1700))};
            for (const QImage& image : pages) QVERIFY(!image.isNull());
        }
        const qint64 decoded = DecodedPictures::shared().bytes();
        const qsizetype kept = PageImageMemory::shared().kept_bytes();
        QVERIFY(decoded > 0);
        QVERIFY(kept > 0);
        const HeldBlocks blocks;
        QVERIFY(blocks.made());
        const double held = resident_mb();
        IdleHeapRelease::shared().note_activity();
        if (zoomed_out) IdleHeapRelease::shared().note_zoomed_out();
        // Well before the still moment.
        QTest::qWait(IdleHeapRelease::kSettledMs + 1500);
        QVERIFY(IdleHeapRelease::kSettledMs + 1500 < IdleHeapRelease::kStillMs);
        const double gone = held - resident_mb();
        const QString figures = QStringLiteral("%1 MB of %2 MB went back").arg(gone).arg(held);
        if (zoomed_out) {
            QVERIFY2(gone > 120, qPrintable(figures));
            QCOMPARE(DecodedPictures::shared().bytes(), 0);
            QVERIFY(PageImageMemory::shared().kept_bytes() < kept);
        } else {
            QVERIFY2(gone < 60, qPrintable(figures));
            QCOMPARE(DecodedPictures::shared().bytes(), decoded);
            QCOMPARE(PageImageMemory::shared().kept_bytes(), kept);
        }
    }

private:
    QTemporaryDir dir_;
    QString path_;
};

// As the program's main does: the heap is set up before any thread is made.
int main(int argc, char** argv) {
    pelmar::engine::prepare_heap_for_page_images();
    QCoreApplication application(argc, argv);
    TestImageHeap test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_image_heap.moc"
