/*
 * Turns page-operation buttons into commands for the active document. build wires the buttons:
 * some send a bare command, while the others first gather data from the viewer, a file prompt or a
 * dialog and put it in the payload. All of them send through dispatcher_. The page number comes
 * from viewer_ but the document from the window's active tab, so set_viewer has to follow tab
 * changes for the two to match.
 */
#include "ui/toolbar/doc_ops_toolbar.h"

#include <QAction>
#include <QDebug>
#include <QVariantList>

#include "bridge/ipdf_bridge.h"
#include "handlers/page_command_ids.h"
#include "handlers/payload_keys.h"
#include "ui/base/base_menu.h"
#include "ui/base/disabled_reason.h"
#include "ui/base/doc_ops_flows.h"
#include "ui/toolbar/dispatchers.h"
#include "ui/viewer/viewer_widget.h"

namespace pelmar::ui::toolbar {

DocumentOpsToolbar::DocumentOpsToolbar(CommandRouter* router, QWidget* parent)
    : QToolBar(tr("Document Ops"), parent), router_(router) {
    if (!router_) qWarning() << "[DocumentOpsToolbar] null router";
    build();
}

// Appends at the end of the toolbar, so the order of the calls in build is the order of the
// buttons.
QAction* DocumentOpsToolbar::add_button(const QString& text, const QString& tool_tip, const QString& icon) {
    auto* action = new QAction(base::menu_icon(icon), text, this);
    action->setToolTip(tool_tip);
    addAction(action);
    return action;
}

void DocumentOpsToolbar::build() {
    setObjectName(QStringLiteral("DocOpsToolbar"));
    setIconSize(QSize(20, 20));
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    dispatcher_ = new DocOpsDispatcher(router_, this);
    // Makes a click handler for a command without payload. The inner lambda copies id, so the
    // handler still works after build has returned. These commands carry no page number.
    const auto sender = [this](CommandId id) { return [this, id] { dispatcher_->send(id, QVariant()); }; };

    insert_before_action = add_button(tr("Insert Before"), tr("Insert blank page before current"),
                                      QStringLiteral("arrow-up-to-line"));
    connect(insert_before_action, &QAction::triggered, this, [this] { insert_blank(0); });
    insert_after_action = add_button(tr("Insert After"), tr("Insert blank page after current"),
                                     QStringLiteral("arrow-down-to-line"));
    connect(insert_after_action, &QAction::triggered, this, [this] { insert_blank(1); });
    duplicate_action = add_button(tr("Duplicate"), tr("Duplicate current page"), QStringLiteral("copy"));
    connect(duplicate_action, &QAction::triggered, this, sender(cmd::DOC_DUPLICATE_PAGE));
    delete_action = add_button(tr("Delete Page"), tr("Delete current page"), QStringLiteral("trash-2"));
    connect(delete_action, &QAction::triggered, this, sender(cmd::DOC_DELETE_PAGES));
    addSeparator();
    move_up_action = add_button(tr("Move Up"), tr("Move current page up"), QStringLiteral("chevron-up"));
    connect(move_up_action, &QAction::triggered, this, sender(cmd::DOC_MOVE_PAGE_UP));
    move_down_action =
        add_button(tr("Move Down"), tr("Move current page down"), QStringLiteral("chevron-down"));
    connect(move_down_action, &QAction::triggered, this, sender(cmd::DOC_MOVE_PAGE_DOWN));
    addSeparator();
    extract_action = add_button(tr("Extract"), tr("Extract pages to new PDF"), QStringLiteral("file-output"));
    connect(extract_action, &QAction::triggered, this, &DocumentOpsToolbar::open_extract_dialog);
    insert_pdf_action =
        add_button(tr("Insert PDF"), tr("Insert pages from another PDF"), QStringLiteral("file-input"));
    connect(insert_pdf_action, &QAction::triggered, this, &DocumentOpsToolbar::insert_pdf);
    // Copied by value into the Merge and Split handlers, since this local is gone by the time of a
    // click.
    const base::doc_ops::Send send = [this](unsigned id, const QVariantMap& p) { dispatcher_->send(id, p); };
    merge_action = add_button(tr("Merge"), tr("Merge multiple PDFs"), QStringLiteral("file-plus"));
    connect(merge_action, &QAction::triggered, this, [this, send] { base::doc_ops::run_merge(this, send); });
    split_action = add_button(tr("Split"), tr("Split into individual pages"), QStringLiteral("scissors"));
    connect(split_action, &QAction::triggered, this, [this, send] { base::doc_ops::run_split(this, send); });
    addSeparator();
    crop_action = add_button(tr("Crop"), tr("Crop page margins"), QStringLiteral("crop"));
    connect(crop_action, &QAction::triggered, this, &DocumentOpsToolbar::open_crop_dialog);
}

// Looked up anew on each call rather than cached, so a tab switch needs no update here. The result
// can be null, and callers have to allow for that.
IPdfBridge* DocumentOpsToolbar::active_bridge() const {
    return base::doc_ops::open_bridge(base::UiComponent::window_active_tab(this));
}

void DocumentOpsToolbar::set_viewer(viewer::ViewerWidget* viewer) {
    viewer_ = viewer;
}

viewer::ViewerWidget* DocumentOpsToolbar::viewer() const {
    return viewer_;
}

// viewer_ is a QPointer and turns null when the viewer is destroyed, so a closed viewer gives page
// 0 instead of a dangling access.
int DocumentOpsToolbar::detect_current_page() const {
    return viewer_ ? viewer_->current_page() : 0;
}

QSizeF DocumentOpsToolbar::detect_page_size(int page) const {
    return base::doc_ops::page_size_or_default(active_bridge(), page);
}

// The offset is 0 for before and 1 for after. With current page 4 (0-based), Insert Before sends
// at = 4 and Insert After sends at = 5. A page of 595.28 x 841.89 points goes out as 595 x 842,
// because the payload holds whole numbers.
void DocumentOpsToolbar::insert_blank(int offset) {
    // A blank page of the current page's size, at the current page (before it) or just after it.
    const int page = detect_current_page();
    const QSizeF size = detect_page_size(page);
    dispatcher_->send(cmd::DOC_INSERT_BLANK, QVariantMap{{QStringLiteral("at"), page + offset},
                                                         {QStringLiteral("width"), qRound(size.width())},
                                                         {QStringLiteral("height"), qRound(size.height())}});
}

// Does not test for an open document, as the button stays enabled without one. An empty path ends
// it with no command sent.
void DocumentOpsToolbar::insert_pdf() {
    const QString path = base::prompts().open_file(
        this, tr("Select PDF to Insert"), base::doc_ops::documents_folder(), tr("PDF Files (*.pdf)"));
    if (path.isEmpty()) return;
    dispatcher_->send(cmd::DOC_INSERT_PDF, QVariantMap{{QStringLiteral("src_path"), path}});
}

// The request is filled before the dialog runs, so the dialog works with the page count, page and
// size of that moment. As a public slot this can run while the button is disabled, hence the
// message when no document is open.
void DocumentOpsToolbar::open_extract_dialog() {
    IPdfBridge* bridge = active_bridge();
    if (!bridge) {
        base::warn(this, tr("Extract Pages"), tr("Please open a PDF first."));
        return;
    }
    base::ExtractRequest request;
    request.source_path = bridge->current_path();
    request.page_count = bridge->page_count();
    request.current_page = detect_current_page();
    request.page_size = detect_page_size(request.current_page);
    base::doc_ops::run_extract(this, request,
                               [this](unsigned id, const QVariantMap& p) { dispatcher_->send(id, p); });
}

// Needs both an open document and an installed hook, and returns without a command when either is
// missing. An empty optional from the hook also ends it with nothing sent.
void DocumentOpsToolbar::open_crop_dialog() {
    IPdfBridge* bridge = active_bridge();
    if (!bridge) return;
    const auto& hook = base::dialog_hooks().crop_pages;
    if (!hook) {
        qWarning() << "[DocumentOpsToolbar] no crop dialog installed";
        return;
    }
    base::CropRequest request;
    request.page_count = bridge->page_count();
    request.current_page = detect_current_page();
    request.page_size = detect_page_size(request.current_page);
    const std::optional<base::CropChoice> choice = hook(this, request);
    if (!choice) return;
    // A QVariantMap holds QVariant values, so the page numbers are copied one by one into a
    // QVariantList.
    QVariantList pages;
    for (int p : choice->pages) pages << p;
    dispatcher_->send(cmd::DOC_CROP_PAGES, QVariantMap{{QStringLiteral("rect"), choice->rect},
                                                       {QStringLiteral("scope"), choice->scope},
                                                       {QStringLiteral("pages"), pages},
                                                       {payload_keys::kMediaBoxToo, choice->media_box_too}});
}

void DocumentOpsToolbar::set_enabled(bool enabled) {
    for (QAction* action : {insert_before_action, insert_after_action, duplicate_action, delete_action,
                            move_up_action, move_down_action, extract_action, split_action, crop_action})
        base::set_enabled_with_reason(action, enabled, base::needs_a_document(action));
    // Set on every call, so these two are usable again whatever their state was before.
    insert_pdf_action->setEnabled(true);
    merge_action->setEnabled(true);
}

}  // namespace pelmar::ui::toolbar
