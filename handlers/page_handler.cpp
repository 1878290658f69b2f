/*
 * Carries out page commands on the document of the tab a signal concerns. The dispatcher picks a
 * method by command id, and that method resolves the document afresh, refuses when there are no
 * pages, checks its arguments and only then asks the bridge for the change. After a page-list
 * change the order is fixed: the remap signal, the published page count, the specific signal, then
 * the modified signal. A refused or failed change returns an error result before any of these is
 * sent.
 */
#include "handlers/page_handler.h"

#include <algorithm>

#include "support/logging/log_categories.h"
#include "bridge/ipdf_bridge.h"
#include "handlers/handler_support.h"
#include "handlers/page_command_ids.h"
#include "handlers/payload_keys.h"
#include "handlers/tab_document.h"

namespace pelmar {

namespace {

const QString kNoDocumentOpen = QStringLiteral("No document open");

}  // namespace

PageHandler::PageHandler(IPdfBridge* bridge, ui_state::UIStateManager* state, QObject* parent)
    : QObject(parent), bridge_(construction_bridge_or_default(bridge)), state_(state) {}

QString PageHandler::name() const {
    return QStringLiteral("PageHandler");
}

HandlerResult PageHandler::on_signal(const Signal& s) {
    switch (s.id) {
        case cmd::PAGE_INSERT:
            return handle_insert(s);
        case cmd::PAGE_DELETE:
            return handle_delete(s);
        case cmd::PAGE_DUPLICATE:
            return handle_duplicate(s);
        case cmd::PAGE_ROTATE_L:
            // A left turn is given as 270 clockwise, so the sum in handle_rotate never goes
            // negative: a page at 0 ends at 270, a page at 90 at 0.
            return handle_rotate(s, 270);
        case cmd::PAGE_ROTATE_R:
            return handle_rotate(s, 90);
        case cmd::PAGE_ROTATE_180:
            return handle_rotate(s, 180);
        case cmd::PAGE_MOVE_UP:
        case cmd::PAGE_MOVE_DOWN:
            // Pages are moved by the page operations (DOC_MOVE_PAGE_UP/DOWN), which keep what refers to them.
            return error_result(
                QStringLiteral("Not available here: pages are moved with the page operations' Move Up and Move Down"));
        default:
            // VIEW_ROTATE_L/R (the view turns itself), PAGE_MERGE (the print handler answers it) and anything
            // else: no effect here.
            return ok_result();
    }
}

bool PageHandler::has_document(const TabDocument& doc) {
    return doc.has_document() && doc.page_count() > 0;
}

bool PageHandler::choose_page(const Signal& s, const TabDocument& doc, int& page,
                              HandlerResult& failure) const {
    // The current page is only a fallback for a missing key. An index that is given but lies
    // outside the document is refused, not replaced by the current page.
    page = s.payload.contains(payload_keys::kPage) ? s.payload.value(payload_keys::kPage).toInt()
                                                   : doc.current_page();
    if (page < 0 || page >= doc.page_count()) {
        failure = error_result(QStringLiteral("Page out of range"));
        return false;
    }
    return true;
}

void PageHandler::refresh_page_count(const TabDocument& doc) {
    // Without a store there is nothing to publish to, and page_count_changed is not sent either.
    // The callers still send their own signals, so listeners without a store rely on those.
    if (!state_) {
        return;
    }
    doc.publish_page_list();
    emit page_count_changed(doc.page_count());
}

HandlerResult PageHandler::handle_insert(const Signal& s) {
    const TabDocument doc = TabDocument::resolve(s, state_, bridge_);
    if (!has_document(doc)) {
        return error_result(kNoDocumentOpen);
    }
    const QString at_key = QStringLiteral("at");
    // Without "at" the new page goes right behind the current one. The clamp allows page_count()
    // itself, which appends: in a document of 5 pages, 9 becomes 5 and -3 becomes 0.
    int at = s.payload.contains(at_key) ? s.payload.value(at_key).toInt() : doc.current_page() + 1;
    at = std::min(std::max(at, 0), doc.page_count());
    int width = s.payload.value(QStringLiteral("width")).toInt();
    int height = s.payload.value(QStringLiteral("height")).toInt();
    // A missing size reads as 0, so missing, zero and negative sizes all get the default, each
    // side on its own.
    width = width > 0 ? width : 595;
    height = height > 0 ? height : 842;
    // PageRemap wants the number of pages before the change, so it is taken ahead of the bridge
    // call.
    const int before = doc.page_count();
    if (!doc.bridge()->insert_page(at, width, height)) {
        return error_result(QStringLiteral("Insert failed"));
    }
    emit pages_remapped(doc.tab(), PageRemap::inserted(before, at, 1));
    refresh_page_count(doc);
    emit page_inserted(at);
    emit document_modified();
    return ok_result({{at_key, at}, {payload_keys::kTotal, doc.page_count()}});
}

HandlerResult PageHandler::handle_delete(const Signal& s) {
    const TabDocument doc = TabDocument::resolve(s, state_, bridge_);
    if (!has_document(doc)) {
        return error_result(kNoDocumentOpen);
    }
    // This test comes before the page is chosen, so a one-page document gives this error whatever
    // page the payload names.
    if (doc.page_count() <= 1) {
        return error_result(QStringLiteral("Cannot delete last page"));
    }
    int page = 0;
    HandlerResult failure;
    if (!choose_page(s, doc, page, failure)) {
        return failure;
    }
    const int before = doc.page_count();
    if (!doc.bridge()->delete_page(page)) {
        return error_result(QStringLiteral("Delete failed"));
    }
    // With 4 pages and page 1 deleted, the map sends 0, 1, 2, 3 to 0, -1, 1, 2. Listeners must get
    // it before page_deleted so that what they keep by index has already moved.
    emit pages_remapped(doc.tab(), PageRemap::removed(before, {page}));
    refresh_page_count(doc);
    emit page_deleted(page);
    emit document_modified();
    return ok_result({{payload_keys::kPage, page}});
}

HandlerResult PageHandler::handle_duplicate(const Signal& s) {
    const TabDocument doc = TabDocument::resolve(s, state_, bridge_);
    if (!has_document(doc)) {
        return error_result(kNoDocumentOpen);
    }
    int page = 0;
    HandlerResult failure;
    if (!choose_page(s, doc, page, failure)) {
        return failure;
    }
    // The engine copies the page inside the document (content, resources, size, rotation and annotations):
    // no save of the whole document on the GUI thread.
    const int before = doc.page_count();
    if (!doc.bridge()->copy_page(page, page + 1)) {
        qCWarning(handler_log()) << "[PageHandler] duplicate failed for page" << page;
        return error_result(QStringLiteral("Duplicate failed"));
    }
    // The copy counts as the new page and the original keeps its index: duplicating page 1 of 3
    // maps 0, 1, 2 to 0, 1, 3, and index 2 is new.
    emit pages_remapped(doc.tab(), PageRemap::duplicated(before, {page}));
    refresh_page_count(doc);
    emit page_inserted(page + 1);
    emit document_modified();
    return ok_result({{payload_keys::kPage, page + 1}});
}

HandlerResult PageHandler::handle_rotate(const Signal& s, int delta) {
    const TabDocument doc = TabDocument::resolve(s, state_, bridge_);
    if (!has_document(doc)) {
        return error_result(kNoDocumentOpen);
    }
    int page = 0;
    HandlerResult failure;
    if (!choose_page(s, doc, page, failure)) {
        return failure;
    }
    // A negative rotation is the bridge's sign of failure and must be caught here, or it would
    // enter the sum below as an angle.
    const int present = doc.bridge()->page_rotation(page);
    if (present < 0) {
        return error_result(QStringLiteral("Rotate failed"));
    }
    // rotate_page is given the resulting angle, not the turn: 270 plus 180 is 450, which becomes
    // 90. The correction below matters only for a negative delta, since % keeps the sign in C++.
    int degrees = (present + delta) % 360;
    if (degrees < 0) {
        degrees += 360;
    }
    if (!doc.bridge()->rotate_page(page, degrees)) {
        return error_result(QStringLiteral("Rotate failed"));
    }
    // No index changes, so there is no remap and no refresh_page_count; the document has to be
    // marked modified directly.
    doc.mark_modified();
    emit page_rotated(page, degrees);
    emit document_modified();
    return ok_result({{payload_keys::kPage, page}, {QStringLiteral("degrees"), degrees}});
}

}  // namespace pelmar
