#pragma once

#include <QColor>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QSemaphore>
#include <QWaitCondition>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "bridge/pdfium/engine.h"
#include "bridge/pdfium_bridge.h"

namespace pelmar::test {

// One character of a scripted text page.
struct FakeChar {
    quint32 code = 0;
    QRectF box;  // PDF points, y up (bottom edge = y)
    QString family = QStringLiteral("Helvetica");
    double size = 12;
    int flags = 0;
};

// A bridge whose pages, text, annotations and renders are scripted by the test; nothing is read from a file.
// Renders can be held at a gate to imitate a slow engine, and every render is recorded.
class FakeBridge : public PdfiumBridge {
public:
    int pages = 0;
    QSizeF size{612, 792};
    QHash<int, QSizeF> sizes;  // per-page override of `size`
    QPointF media_origin{0, 0};
    QHash<int, QList<FakeChar>> text;
    QHash<int, QList<Annotation>> annotations;
    int next_annotation_id = 1;  // the id add_annotation (and apply_annotation) gives next
    QList<int> failing_pages;  // render_page answers null for these
    bool no_annotations = false;  // the document's files hold none
    // prepare_thumbnail hands these back to be drawn without the bridge, and that drawing gives no image (a
    // photograph that does not decode).
    QList<int> undrawable_thumbnails;
    // prepare_thumbnail hands these back to be drawn without the bridge (counted in `renders`); the drawing
    // notes its thread's nice value in `thumbnail_drawing_nice`.
    QList<int> photograph_thumbnails;
    std::atomic<int> thumbnail_drawing_nice{-100};
    // Pages of photographs: prepare_page_unless hands them back to be drawn without the engine, and that
    // drawing (counted in `drawing`) waits for a permit of `drawing_gate`; render_page_unless draws them the
    // same way on its own thread, as the real bridge does.
    QList<int> photograph_pages;
    QSemaphore drawing;
    QSemaphore drawing_gate;

    std::atomic<bool> gated{false};
    // A render holds the process-wide engine lock throughout, as the real bridge's does.
    std::atomic<bool> takes_engine{false};
    QSemaphore started;  // released once per render that reached the engine
    QSemaphore gate;     // a gated render waits for one permit
    std::atomic<int> running{0};
    std::atomic<int> renders{0};
    std::atomic<int> text_pages_open{0};
    std::atomic<int> text_pages_loaded{0};
    std::atomic<int> text_page_requests{0};
    std::atomic<int> size_reads{0};
    std::atomic<int> annotation_reads{0};
    std::atomic<int> whole_renders_above_zoom_2{0};     // whole-page renders at a zoom above 2
    std::atomic<qint64> largest_whole_render_bytes{0};  // the largest whole-page image asked for, in bytes
    std::atomic<int> region_renders{0};

    std::vector<int> render_order() {
        QMutexLocker lock(&order_mutex_);
        return order_;
    }
    // The pages whose render gave up at the gate, in order.
    std::vector<int> given_up() {
        QMutexLocker lock(&order_mutex_);
        return given_up_;
    }

    int page_count() override { return pages; }
    QSizeF page_size(int page) override {
        ++size_reads;
        if (page < 0 || page >= pages) return {-1, -1};
        return sizes.value(page, size);
    }
    // Known at once, as a size the bridge read on opening is.
    std::optional<QSizeF> known_page_size(int page) override { return page_size(page); }
    QPointF page_media_origin(int) override { return media_origin; }
    bool is_open() const override { return pages > 0; }

    // A part of the page: the whole render cut down, as the interface's default does, but counted apart.
    QImage render_page_region(int page, float scale, const QRect& region) override {
        return render_part(page, scale, region, {});
    }

    // As the engine does between pieces of its drawing, a gated render asks `give_up` while it waits at the gate
    // and ends without an image once it answers true (counted in `given_up`).
    QImage render_page_unless(int page, float scale, const QRect& region,
                              const std::function<bool()>& give_up) override {
        if (photograph_pages.contains(page)) return prepare_page_unless(page, scale, region, give_up).draw();
        if (give_up && give_up()) return {};
        if (!region.isEmpty()) return render_part(page, scale, region, give_up);
        count_whole(page, scale);
        return render(page, scale, give_up);
    }

    // Its page images are plain colour: the viewer paints the annotations itself.
    bool draws_annotations() const override { return false; }

    QImage render_page(int page, float scale) override {
        count_whole(page, scale);
        return render(page, scale);
    }
    void count_whole(int page, float scale) {
        if (scale > 2) ++whole_renders_above_zoom_2;
        const QSizeF s = sizes.value(page, size) * scale;
        const qint64 bytes = qint64(s.width()) * qint64(s.height()) * 4;
        qint64 largest = largest_whole_render_bytes.load();
        while (bytes > largest && !largest_whole_render_bytes.compare_exchange_weak(largest, bytes)) {
        }
    }
    Prepared prepare_page_unless(int page, float scale, const QRect& region,
                                 const std::function<bool()>& give_up) override {
        if (!photograph_pages.contains(page))
            return IPdfBridge::prepare_page_unless(page, scale, region, give_up);
        return {QImage(), [this, page, scale] {
                    drawing.release();
                    drawing_gate.acquire();
                    ++renders;
                    return picture(page, scale);
                }};
    }
    // A thumbnail is a render like any other here (the pages are plain colour, not photographs).
    Thumbnail prepare_thumbnail(int page, float scale, const std::function<bool()>& before_render = {}) override {
        if (undrawable_thumbnails.contains(page)) return {QImage(), [] { return QImage(); }};
        if (photograph_thumbnails.contains(page))
            return {QImage(), [this, page, scale] {
                        thumbnail_drawing_nice = getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)));
                        ++renders;
                        return picture(page, scale);
                    }};
        return IPdfBridge::prepare_thumbnail(page, scale, before_render);
    }

    QImage render(int page, float scale, const std::function<bool()>& give_up = {}) {
        std::optional<engine::EngineLock> engine;
        if (takes_engine) engine.emplace();
        ++running;
        started.release();
        if (gated) {
            while (!gate.tryAcquire(1, 5)) {
                if (!give_up || !give_up()) continue;
                QMutexLocker lock(&order_mutex_);
                given_up_.push_back(page);
                --running;
                return {};
            }
        }
        {
            QMutexLocker lock(&order_mutex_);
            order_.push_back(page);
        }
        ++renders;
        QImage image = picture(page, scale);
        --running;
        return image;
    }

    // The page's image: plain colour, null for a failing page.
    QImage picture(int page, float scale) const {
        if (page < 0 || page >= pages || failing_pages.contains(page)) return {};
        const QSizeF s = sizes.value(page, size) * scale;
        QImage image(std::max(1, int(s.width())), std::max(1, int(s.height())), QImage::Format_RGB32);
        image.fill(QColor::fromHsv((page * 37) % 360, 200, 230));
        return image;
    }

    QList<Annotation> get_annotations(int page) override {
        ++annotation_reads;
        return annotations.value(page);
    }
    // As a bridge whose files name no annotation list answers.
    bool annotations_absent() override { return no_annotations; }

    // Annotation writes land in `annotations`, where the next read finds them. As the PDFium bridge names
    // them, each new annotation takes an id of its own that no other is ever given and that it keeps.
    std::optional<int> add_annotation(int page, const Annotation& annotation) override {
        if (page < 0 || page >= pages) return std::nullopt;
        QList<Annotation>& list = annotations[page];
        Annotation written = annotation;
        written.page = page;
        written.id = next_annotation_id++;
        list.append(written);
        return written.id;
    }
    // The place on `page` of the annotation `id`; -1 for none.
    int annotation_index(int page, int id) const {
        const QList<Annotation> list = annotations.value(page);
        for (int i = 0; i < list.size(); ++i)
            if (list[i].id == id) return i;
        return -1;
    }
    bool update_annotation(int page, int id, const AnnotationChange& change) override {
        const int index = annotation_index(page, id);
        if (index < 0) return false;
        Annotation& a = annotations[page][index];
        if (change.rect) a.rect = *change.rect;
        if (change.color) a.color = *change.color;
        if (change.alpha) a.alpha = *change.alpha;
        if (change.contents) a.contents = *change.contents;
        if (change.points) {
            a.points = *change.points;
            a.stroke_lengths = change.stroke_lengths;
        }
        return true;
    }
    bool delete_annotation(int page, int id) override {
        const int index = annotation_index(page, id);
        if (index < 0) return false;
        annotations[page].removeAt(index);
        return true;
    }

    TextPageHandle load_text_page(int page) override {
        ++text_page_requests;
        if (!text.contains(page)) return nullptr;
        ++text_pages_open;
        ++text_pages_loaded;
        auto* handle = new int(page);  // owned by the text layer until close_text_page
        return handle;
    }
    void close_text_page(TextPageHandle handle) override {
        if (!handle) return;
        --text_pages_open;
        delete static_cast<int*>(handle);
    }
    // The handles are this fake's own, never the engine's: its pages need no fact of the file.
    bool text_page_complete(TextPageHandle) override { return true; }
    int text_char_count(TextPageHandle handle) override { return chars(handle).size(); }
    QRectF char_box(TextPageHandle handle, int index) override { return at(handle, index).box; }
    quint32 char_unicode(TextPageHandle handle, int index) override { return at(handle, index).code; }
    QString char_font_family(TextPageHandle handle, int index) override { return at(handle, index).family; }
    double char_font_size(TextPageHandle handle, int index) override { return at(handle, index).size; }
    int char_font_flags(TextPageHandle handle, int index) override { return at(handle, index).flags; }
    QColor char_color(TextPageHandle, int) override { return QColor(0, 0, 0); }

    // One line of text on `page`: each character 6 points wide and 10 high with its bottom at `y`.
    void set_line(int page, const QString& line, double x = 72, double y = 700, double height = 10) {
        QList<FakeChar> list = text.value(page);
        for (QChar c : line) {
            list.append(FakeChar{c.unicode(), QRectF(x, y, 6, height)});
            x += 6;
        }
        text.insert(page, list);
    }

private:
    const QList<FakeChar>& chars(TextPageHandle handle) const {
        static const QList<FakeChar> none;
        if (!handle) return none;
        auto it = text.constFind(*static_cast<int*>(handle));
        return it == text.constEnd() ? none : *it;
    }
    FakeChar at(TextPageHandle handle, int index) const {
        const auto& list = chars(handle);
        return index >= 0 && index < list.size() ? list[index] : FakeChar{};
    }

    QImage render_part(int page, float scale, const QRect& region, const std::function<bool()>& give_up) {
        ++region_renders;
        const QImage whole = render(page, scale, give_up);
        const QRect part = region & whole.rect();
        return part.isEmpty() ? QImage() : whole.copy(part);
    }

    QMutex order_mutex_;
    std::vector<int> order_;
    std::vector<int> given_up_;
};

}  // namespace pelmar::test
