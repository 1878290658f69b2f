// Links and outline of PdfiumBridge.
#include <QMutexLocker>
#include <QSet>
#include <QVector>
#include <algorithm>
#include <cmath>

#include "bridge/detail/engine_util.h"
#include "bridge/pdfium/engine.h"
#include "bridge/pdfium_bridge.h"

namespace pelmar {

namespace {

// An outline deeper than this is cut off there: real outlines stay far below it, crafted ones cannot exhaust
// memory or time.
constexpr int kMaxOutlineDepth = 256;

// Prefixes are compared in lower case, so "MAILTO:a" gives LinkMail. A non-empty text with any
// other scheme, or with none, counts as LinkUri; only an empty one gives LinkNone.
int kind_of_uri(const QString& uri) {
    if (uri.isEmpty()) return LinkNone;
    const QString lower = uri.toLower();
    if (lower.startsWith(QLatin1String("http://")) || lower.startsWith(QLatin1String("https://"))) return LinkUri;
    if (lower.startsWith(QLatin1String("mailto:"))) return LinkMail;
    if (lower.startsWith(QLatin1String("file://"))) return LinkFile;
    return LinkUri;
}

QString action_file_path(FPDF_ACTION action) {
    return detail::read_utf8(
        [action](void* buffer, unsigned long bytes) { return FPDFAction_GetFilePath(action, buffer, bytes); });
}

// Fills kind, uri and destination of `link` from the action found at the link's centre.
void read_action(FPDF_DOCUMENT document, FPDF_ACTION action, Link& link) {
    switch (FPDFAction_GetType(action)) {
    case PDFACTION_URI:
        link.uri = detail::read_utf8([document, action](void* buffer, unsigned long bytes) {
            return FPDFAction_GetURIPath(document, action, buffer, bytes);
        });
        link.kind = kind_of_uri(link.uri);
        break;
    case PDFACTION_GOTO: {
        // The kind is set before the destination is looked up, so a go-to action whose destination
        // cannot be resolved still reports LinkGoTo, with dest_page and dest_point left at their
        // defaults.
        link.kind = LinkGoTo;
        FPDF_DEST dest = FPDFAction_GetDest(document, action);
        if (!dest) break;
        link.dest_page = FPDFDest_GetDestPageIndex(document, dest);
        FPDF_BOOL has_x = 0, has_y = 0, has_zoom = 0;
        FS_FLOAT x = 0, y = 0, zoom = 0;
        if (FPDFDest_GetLocationInPage(dest, &has_x, &has_y, &has_zoom, &x, &y, &zoom))
            link.dest_point = QPointF(x, y);
        break;
    }
    // Only the path of the other file is kept; the place inside it that the action points to is
    // not read, so dest_page stays at its default.
    case PDFACTION_REMOTEGOTO:
        link.kind = LinkFile;
        link.uri = action_file_path(action);
        break;
    case PDFACTION_LAUNCH:
        link.kind = LinkLaunch;
        link.uri = action_file_path(action);
        break;
    default: link.kind = LinkNone; break;
    }
}

// parent is the position of the parent entry in the list being built, or -1 at the top level. flag
// is set only once a real item has been read; a null item gives back an entry with just its
// parent. Without a destination, page, x and y keep their defaults.
Bookmark read_bookmark(FPDF_DOCUMENT document, FPDF_BOOKMARK item, int parent) {
    Bookmark entry;
    entry.parent = parent;
    if (!item) return entry;
    entry.title = detail::read_utf16(
        [item](void* buffer, unsigned long bytes) { return FPDFBookmark_GetTitle(item, buffer, bytes); });
    if (FPDF_DEST dest = FPDFBookmark_GetDest(document, item)) {
        entry.page = FPDFDest_GetDestPageIndex(document, dest);
        FPDF_BOOL has_x = 0, has_y = 0, has_zoom = 0;
        FS_FLOAT x = 0, y = 0, zoom = 0;
        if (FPDFDest_GetLocationInPage(dest, &has_x, &has_y, &has_zoom, &x, &y, &zoom)) {
            entry.x = x;
            entry.y = y;
        }
    }
    entry.flag = true;
    return entry;
}

// Pre-order walk with an explicit stack: each entry is followed by its whole subtree before its next sibling.
// An item met a second time (a chain that loops back) ends that chain; nothing deeper than kMaxOutlineDepth
// is read.
QList<Bookmark> collect_bookmarks(FPDF_DOCUMENT document, FPDF_BOOKMARK first) {
    struct Pending {
        FPDF_BOOKMARK item;
        int parent;
        int depth;
    };
    QList<Bookmark> out;
    QSet<const void*> seen;
    QVector<Pending> stack{{first, -1, 0}};
    while (!stack.isEmpty()) {
        const Pending next = stack.takeLast();
        // Null items land on the stack whenever an entry has no sibling or no child; they are
        // dropped here, which lets the pushes below go unchecked.
        if (!next.item || seen.contains(next.item)) continue;
        seen.insert(next.item);
        out.append(read_bookmark(document, next.item, next.parent));
        // Position of the entry just appended, which its children take as their parent. It stays
        // valid because entries are only ever added at the end.
        const int index = int(out.size()) - 1;
        // The sibling goes on first and the child second, since takeLast() takes the newest: the
        // subtree is finished before the sibling is reached. For A with child A1 and sibling B,
        // the list becomes A (parent -1), A1 (parent 0), B (parent -1).
        stack.append({FPDFBookmark_GetNextSibling(document, next.item), next.parent, next.depth});
        // Top-level items have depth 0, so the deepest entries read have depth 255; their children
        // are skipped, but their siblings still follow.
        if (next.depth + 1 < kMaxOutlineDepth)
            stack.append({FPDFBookmark_GetFirstChild(document, next.item), index, next.depth + 1});
    }
    return out;
}

}  // namespace

QList<Link> PdfiumBridge::get_links(int page) {
    engine::EngineLock engine;
    QMutexLocker doc(&doc_mutex_);
    if (!page_in_range_locked(page)) return {};
    detail::EnginePage loaded(document_, page);
    if (!loaded) return {};
    QList<Link> links;
    const int count = FPDFPage_GetAnnotCount(loaded.get());
    for (int i = 0; i < count; ++i) {
        detail::EngineAnnot annot(FPDFPage_GetAnnot(loaded.get(), i));
        if (!annot || FPDFAnnot_GetSubtype(annot.get()) != FPDF_ANNOT_LINK) continue;
        Link link;
        link.page = page;
        FS_RECTF r{};
        if (FPDFAnnot_GetRect(annot.get(), &r)) {
            // The corners may come in either order, so the smaller value is the origin and the
            // absolute difference the size: left 200 and right 100 give x 100 and width 100. As y
            // grows upwards on the page, the rectangle's y is its lower edge.
            link.rect = QRectF(std::min(r.left, r.right), std::min(r.bottom, r.top), std::fabs(r.right - r.left),
                               std::fabs(r.bottom - r.top));
            // Where links overlap, the engine's link at the centre decides the action.
            FPDF_LINK hit = FPDFLink_GetLinkAtPoint(loaded.get(), (r.left + r.right) / 2.0, (r.top + r.bottom) / 2.0);
            if (FPDF_ACTION action = hit ? FPDFLink_GetAction(hit) : nullptr) read_action(document_, action, link);
        }
        // A link whose rectangle could not be read is listed too, with only its page filled in.
        links.append(link);
    }
    return links;
}

// No lock is held across the loop: get_links() takes the engine and document locks anew for each
// page, so other work can run between pages. A page that has gone out of range by then simply adds
// no links.
QList<Link> PdfiumBridge::get_all_links() {
    const int count = page_count();
    QList<Link> links;
    for (int page = 0; page < count; ++page) links.append(get_links(page));
    return links;
}

QList<Bookmark> PdfiumBridge::get_bookmarks() {
    engine::EngineLock engine;
    QMutexLocker doc(&doc_mutex_);
    if (!document_) return {};
    // A null parent asks for the first top-level item of the outline; a document without an
    // outline has none and gives an empty list.
    FPDF_BOOKMARK first = FPDFBookmark_GetFirstChild(document_, nullptr);
    if (!first) return {};
    return collect_bookmarks(document_, first);
}

// The outline cannot be changed through this engine binding.
bool PdfiumBridge::set_bookmark(const Bookmark&) { return false; }
bool PdfiumBridge::remove_bookmark(int) { return false; }
bool PdfiumBridge::clear_bookmarks() { return false; }

}  // namespace pelmar
