#pragma once

#include <QSignalSpy>

#include <QThreadPool>
#include <memory>

#include "brain/tagging/block_record_serializer.h"
#include "brain/tagging/structure_store.h"
#include "tests/tagging/store_fixtures.h"
#include "tests/viewer/fake_bridge.h"
#include "ui/viewer/viewer_widget.h"
#include "ui/viewer/render_cache.h"

namespace pelmar::test {

using brain::tagging::BlockRecord;
using brain::tagging::BlockType;
using Verdict = brain::tagging::Validation::Verdict;

// A block as the overlay reads it: kind, page, PDF box, verdict and confidence.
inline BlockRecord block(int id, BlockType type, const QRectF& bbox, Verdict verdict = Verdict::High,
                         double confidence = 0.9, int page = 0) {
    BlockRecord r;
    r.id = id;
    r.page = page;
    r.bbox = bbox;
    r.final_type = type;
    r.final_confidence = confidence;
    r.validation.verdict = verdict;
    r.text = QStringLiteral("block %1").arg(id);
    return r;
}

// Makes `store` the store of the test document with exactly these records, verdicts as given (a cache file is
// read back without verification).
inline bool fill_store(brain::tagging::StructureStore& store, const QList<BlockRecord>& records) {
    if (!write_cache_json(test_hash(),
                          cache_json(brain::tagging::BlockRecordSerializer::to_json_array(records))))
        return false;
    return store.load(test_hash(), test_key());
}

// A shown viewer of 800 x 600 over a scripted two-page Letter document, bound to a fresh tab, so its
// coordinate map converts between widget pixels and page points.
struct ShownViewer {
    ShownViewer() {
        static int tab = 500;
        bridge.pages = 2;
        bridge.size = QSizeF(612, 792);
        viewer = std::make_unique<ui::viewer::ViewerWidget>(nullptr, &bridge, nullptr);
        viewer->resize(800, 600);
        viewer->show();
        viewer->set_tab_id(++tab);
        QSignalSpy loaded(viewer.get(), &ui::viewer::ViewerWidget::load_finished);
        viewer->on_document_opened(QStringLiteral("/tmp/doc.pdf"), bridge.pages);
        if (loaded.isEmpty()) loaded.wait(30000);
    }
    ~ShownViewer() {
        viewer.reset();
        pelmar::ui::viewer::RenderCache::render_pool()->waitForDone(30000);
        QThreadPool::globalInstance()->waitForDone(30000);
    }
    FakeBridge bridge;
    std::unique_ptr<ui::viewer::ViewerWidget> viewer;
};

}  // namespace pelmar::test
