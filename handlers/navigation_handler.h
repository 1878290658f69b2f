#pragma once

#include <QObject>
#include <QPointF>

#include "bus/handler.h"

namespace pelmar {

class IPdfBridge;

namespace ui_state {
class UIStateManager;
}

// Handler "navigation": moves a tab's current page (first, previous, next, last, go to), asks the tab's
// viewer to bring an annotation into view, and keeps one scroll position, shared by all tabs, that it sets or
// moves on request. Pages are 0-based. The current page and count go to the tab's UI state; in the
// page-at-a-time layouts (modes 0, 2, 4) a page change also asks the viewers to scroll to the page. Page
// counts come from the UI state, else from the tab's bridge. The signals carry no tab. GUI thread only; the
// command tab is valid only during one on_signal.
class NavigationHandler : public QObject, public IHandler {
    Q_OBJECT
public:
    // Gap in points added under a page when scrolling one page row in the page-at-a-time layouts.
    static constexpr double kRowGap = 20.0;

    // Neither pointer is owned; a null bridge is replaced by the default bridge (never used here).
    NavigationHandler(IPdfBridge* bridge, ui_state::UIStateManager* state, QObject* parent = nullptr);

    QString name() const override;
    HandlerResult on_signal(const Signal& s) override;

    // The position the last scroll command set or reached.
    QPointF scroll_position() const { return scroll_; }
    // The tab the command being handled concerns (payload "tab_id", the signal's tab, else the active tab);
    // receivers of the signals below use it to act only for that tab. Valid while a signal is emitted.
    int command_tab() const { return command_tab_; }

signals:
    void current_page_changed(int page);
    void page_info_changed(int current, int total);
    void scroll_to_page_requested(int page);
    // The annotation with the viewer's id `id` is to be brought into view on its page and selected (a click
    // in the comment list); the tab's viewer, which holds the annotations, does it.
    void annotation_requested(int id);
    void scroll_changed(QPointF scroll);

private:
    HandlerResult handle_next_page();
    HandlerResult handle_prev_page();
    HandlerResult handle_first_page();
    HandlerResult handle_last_page();
    HandlerResult handle_goto_page(const Signal& s);
    HandlerResult handle_goto_annotation(const Signal& s);
    HandlerResult handle_scroll_set(const Signal& s);
    HandlerResult handle_scroll_by(const Signal& s);

    // True when the tab's UI state has pages, or else its bridge holds a document with pages; logs a warning
    // ("[Nav] has_document FAILED:") otherwise.
    bool has_document(int tab) const;
    int total_pages(int tab) const;
    int current_page(int tab) const;
    int layout_mode(int tab) const;
    // Clamps the page into the document, publishes it and, in a page-at-a-time layout, asks for a scroll to
    // it. Does nothing when the tab has no pages.
    void apply_page(int tab, int page);
    void set_scroll(QPointF position);
    void scroll_by(QPointF delta);
    // Height of one page row in widget pixels: zoom x (current page's height + 20); 0 when unknown.
    double page_row_height() const;
    bool is_two_page_mode() const;
    bool is_snap_scroll_mode() const;

    IPdfBridge* bridge_;
    ui_state::UIStateManager* state_;
    QPointF scroll_{0, 0};
    int command_tab_ = 0;
};

}  // namespace pelmar
