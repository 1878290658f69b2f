// The viewer's calls into its tab's encrypted document cache, with the test session's Secret Service: the
// cache opens with the document, annotations are stored on first load and come from the cache on the next,
// rendered pages are written through, and the cache closes with the document.
#include <QSignalSpy>
#include <QTest>

#include "core/persistent/crypto/crypto.h"
#include "core/persistent/crypto/crypto_key.h"
#include "core/persistent/orchestrator/persistent_brain.h"
#include "core/persistent/storage/doc_cache_paths.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_env.h"
#include "tests/viewer/fake_bridge.h"
#include "ui/viewer/annotation_layer.h"
#include "ui/viewer/document_cache_link.h"
#include "ui/viewer/viewer_widget.h"

using namespace pelmar;
using core::persistent::orchestrator::PersistentBrain;
using ui::viewer::DocumentCacheLink;
using ui::viewer::ViewerWidget;

namespace {

// The fake bridge with a document file behind it, so the document has an identity: three pages, the file
// (random bytes) in `dir`. The document's cache key goes with the bridge.
class PathBridge : public test::FakeBridge {
public:
    explicit PathBridge(const QTemporaryDir& dir) : path(dir.filePath(QStringLiteral("doc.pdf"))) {
        QFile file(path);
        written = file.open(QIODevice::WriteOnly) &&
                  file.write(core::persistent::crypto::Crypto::random_bytes(2048)) == 2048;
        pages = 3;
    }
    ~PathBridge() override {
        core::persistent::crypto::CryptoKey::remove(core::persistent::storage::DocCachePaths::document_hash(path));
    }
    PathBridge(const PathBridge&) = delete;
    PathBridge& operator=(const PathBridge&) = delete;

    QString current_path() const override { return path; }

    const QString path;
    bool written = false;
};

}  // namespace

// The viewer reads a load on its worker; the cache is open and the annotations read once it finishes.
void open_and_wait(ViewerWidget& viewer, const QString& path, int pages) {
    QSignalSpy finished(&viewer, &ViewerWidget::load_finished);
    viewer.on_document_opened(path, pages);
    if (finished.isEmpty()) QVERIFY(finished.wait(30000));
}

class ViewerDocumentCacheTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (!core::persistent::crypto::CryptoKey::is_keychain_available())
            QFAIL("no Secret Service: run the tests through scripts/with-keyring (make test does)");
    }

    void storedRecordsRoundTrip() {
        Annotation a;
        a.id = 7;
        a.page = 2;
        a.rect = QRectF(10, 20, 30, 40);
        a.color = QColor(1, 2, 3);
        a.alpha = 90;
        a.type = QStringLiteral("Ink");
        a.contents = QStringLiteral("note");
        a.author = QStringLiteral("me");
        a.subject = QStringLiteral("subj");
        a.modified = 12345;
        a.width = 2.5;
        a.points = {QPointF(1, 2), QPointF(3, 4)};
        a.quads = {QPointF(5, 6)};
        const auto stored = DocumentCacheLink::to_stored(a);
        QCOMPARE(stored.parent_shape_id, -1);
        const Annotation back = DocumentCacheLink::to_annotation(stored);
        QCOMPARE(back.id, a.id);
        QCOMPARE(back.rect, a.rect);
        QCOMPARE(back.color, a.color);
        QCOMPARE(back.alpha, a.alpha);
        QCOMPARE(back.contents, a.contents);
        QCOMPARE(back.modified, a.modified);
        QCOMPARE(back.width, a.width);
        QCOMPARE(back.points, a.points);
        QCOMPARE(back.quads, a.quads);
    }

    void keepAliveRunsWhateverTheBindingOrder() {
        test::TempXdg xdg;
        PersistentBrain brain;
        test::FakeBridge bridge;
        ViewerWidget tab_first(nullptr, &bridge, nullptr);
        tab_first.set_tab_id(5);
        QVERIFY(!tab_first.cache_link().tick_running());
        tab_first.set_persistent_brain(&brain);
        QVERIFY(tab_first.cache_link().tick_running());
        ViewerWidget brain_first(nullptr, &bridge, nullptr);
        brain_first.set_persistent_brain(&brain);
        QVERIFY(!brain_first.cache_link().tick_running());
        brain_first.set_tab_id(6);
        QVERIFY(brain_first.cache_link().tick_running());
    }

    void annotationsComeFromTheCacheOnTheSecondLoad() {
        test::TempXdg xdg;
        QTemporaryDir dir;
        PathBridge bridge(dir);
        QVERIFY(bridge.written);
        Annotation note;
        note.page = 1;
        note.type = QStringLiteral("Text");
        note.rect = QRectF(50, 50, 20, 20);
        bridge.annotations.insert(1, {note});

        PersistentBrain brain;
        ViewerWidget viewer(nullptr, &bridge, nullptr);
        viewer.resize(400, 300);
        viewer.set_persistent_brain(&brain);
        viewer.set_tab_id(1);
        QVERIFY(viewer.cache_link().tick_running());

        test::LogCapture log;
        open_and_wait(viewer, bridge.path, 3);
        QVERIFY(brain.is_open(1));
        QVERIFY(log.contains(QStringLiteral("[Viewer] annotations loaded: 0 from cache, 3 from PDFium")));
        for (int page = 0; page < 3; ++page) QVERIFY(brain.has_annotations(1, page));
        QCOMPARE(brain.load_annotations(1, 1).size(), 1);

        bridge.annotations.clear();  // the second load must not ask the bridge
        log.clear();
        open_and_wait(viewer, bridge.path, 3);
        QVERIFY(log.contains(QStringLiteral("[Viewer] annotations loaded: 3 from cache, 0 from PDFium")));
        QCOMPARE(viewer.annotation_layer().count(), 1);

        // A rendered page goes to the cache in the background.
        QVERIFY(!viewer.render_page_to_image(0).isNull());
        QTRY_VERIFY(brain.has_page(1, 0, 100));

        viewer.on_document_closed();
        QVERIFY(!brain.is_open(1));
    }

    // The cache keeps what the file on disk holds. A document changed while it loads (a note drawn, a page
    // added) is read on for the view, but none of it is stored: the next open of the unchanged file would
    // show the unsaved change as if it were in the file.
    void documentChangedWhileLoadingStoresNothing() {
        test::TempXdg xdg;
        QTemporaryDir dir;
        PathBridge bridge(dir);
        QVERIFY(bridge.written);
        Annotation drawn;
        drawn.page = 2;
        drawn.type = QStringLiteral("Square");
        drawn.rect = QRectF(40, 40, 60, 30);

        PersistentBrain brain;
        ViewerWidget viewer(nullptr, &bridge, nullptr);
        viewer.resize(400, 300);
        viewer.set_persistent_brain(&brain);
        viewer.set_tab_id(1);

        QSignalSpy finished(&viewer, &ViewerWidget::load_finished);
        viewer.on_document_opened(bridge.path, 3);
        QVERIFY(viewer.is_loading());
        bridge.annotations.insert(2, {drawn});  // the edit reaches the engine
        viewer.on_document_modified();
        if (finished.isEmpty()) QVERIFY(finished.wait(30000));
        QVERIFY(brain.is_open(1));
        QCOMPARE(viewer.annotation_layer().count(), 1);  // the view has it
        for (int page = 0; page < 3; ++page)
            QVERIFY2(!brain.has_annotations(1, page), qPrintable(QString::number(page)));

        viewer.on_document_closed();
    }
};

QTEST_MAIN(ViewerDocumentCacheTest)
#include "test_viewer_document_cache.moc"
