#pragma once

#include <QObject>

#include "bus/handler.h"
#include "handlers/page_remap.h"

namespace pelmar {

class IPdfBridge;
class TabDocument;

namespace ui_state {
class UIStateManager;
}

// Handler "page": inserts a blank page, deletes a page (never the last one), duplicates a page (an exact
// copy, content and annotations included, placed right after it) and turns a page left, right or half round
// from its present rotation. Every change marks the tab's document modified; the page-list changes also
// publish the new page count and keep the current page inside the document. Page moves are refused with the
// way to move a page (the page operations do it); view rotation, extract and merge are routed here too for
// others to carry out and answer ok with no effect here. GUI thread only; the bridge serialises its own calls.
class PageHandler : public QObject, public IHandler {
    Q_OBJECT
public:
    // Neither pointer is owned; a null bridge is replaced by the default bridge "pdfium", used only for a tab
    // without a bridge of its own. Without a store the current page reads as 0 (inserts go to index 1) and no
    // UI state is published.
    PageHandler(IPdfBridge* bridge, ui_state::UIStateManager* state, QObject* parent = nullptr);

    // "PageHandler".
    QString name() const override;
    HandlerResult on_signal(const Signal& s) override;

signals:
    // The tab's page list changed: where each page went (sent before page_inserted / page_deleted), so that
    // everything kept by page index follows its page.
    void pages_remapped(int tab, const pelmar::PageRemap& remap);
    void page_inserted(int index);
    void page_deleted(int index);
    void page_rotated(int index, int degrees);
    void page_count_changed(int total);
    void document_modified();

private:
    HandlerResult handle_insert(const Signal& s);
    HandlerResult handle_delete(const Signal& s);
    HandlerResult handle_duplicate(const Signal& s);
    // Turns the page by `delta` clockwise degrees from its present rotation.
    HandlerResult handle_rotate(const Signal& s, int delta);

    // The page a delete, duplicate or rotation names: "page", else the tab's current page. Answers false
    // (with the failure in `failure`) when it lies outside the document.
    bool choose_page(const Signal& s, const TabDocument& doc, int& page, HandlerResult& failure) const;
    // After a page-list change: publishes modified, page count and a current page inside the document.
    void refresh_page_count(const TabDocument& doc);
    // A bridge with an open document of at least one page.
    static bool has_document(const TabDocument& doc);

    IPdfBridge* bridge_;
    ui_state::UIStateManager* state_;
};

}  // namespace pelmar
