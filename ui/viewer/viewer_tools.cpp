#include "ui/viewer/viewer_tools.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>

#include "ui/dialogs/text_properties_dialog.h"
#include "ui/viewer/layout/page_layout.h"
#include "ui/viewer/viewer_context_menu.h"
#include "ui/viewer/viewer_event_forwarder.h"
#include "ui/viewer/viewer_interaction.h"
#include "ui/viewer/viewer_widget.h"
#include "ui/viewer/viewer_widget_hooks.h"

namespace pelmar::ui::viewer {

InteractionOverlay::InteractionOverlay(ViewerWidget& viewer, ViewerInteraction& interaction)
    : QWidget(viewer.viewport()), viewer_(viewer), interaction_(interaction) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(viewer.viewport()->rect());
    lower();
}

void InteractionOverlay::paintEvent(QPaintEvent*) {
    if (!viewer_.has_document()) return;
    QPainter painter(this);
    const PageLayout& layout = viewer_.page_layout();
    int first = -1;
    int last = -1;
    for (const PageLayout::PageInfo& info : layout.visible_pages(viewer_.scroll(), size())) {
        first = first < 0 ? info.page : std::min(first, info.page);
        last = std::max(last, info.page);
    }
    const bool focused = viewer_.hasFocus() || viewer_.viewport()->hasFocus();
    interaction_.paint(painter, focused, first, last, viewer_.current_layout_mode() == PageLayout::Single);
}

ViewerTools::ViewerTools(ViewerWidget& viewer, CommandRouter* router, IPdfBridge* bridge)
    : QObject(&viewer),
      viewer_(viewer),
      hooks_(std::make_unique<ViewerWidgetHooks>(viewer, router, bridge)),
      interaction_(std::make_unique<ViewerInteraction>(*hooks_)),
      menus_(std::make_unique<ViewerContextMenu>(*interaction_)) {
    forwarder_ = new ViewerEventForwarder(*interaction_, *menus_, this);
    forwarder_->attach(&viewer, viewer.viewport());
    page_area_ = viewer.viewport();
    overlay_ = new InteractionOverlay(viewer, *interaction_);
    overlay_->show();
    page_area_->installEventFilter(this);

    ViewerInteraction* in = interaction_.get();
    ViewerWidgetHooks* h = hooks_.get();
    connect(&viewer, &ViewerWidget::tool_mode_changed, in, [in] { in->tool_mode_changed(); });
    connect(&viewer, &ViewerWidget::document_state_changed, in, [in] { in->reset_for_document(); });
    connect(&viewer, &ViewerWidget::zoom_changed, in, [h] { h->update_popup_position(); });
    connect(in, &ViewerInteraction::text_selection_changed, &viewer, &ViewerWidget::text_selection_changed);
    connect(in, &ViewerInteraction::copy_text_requested, &viewer, &ViewerWidget::copy_text_requested);
    connect(menus_.get(), &ViewerContextMenu::text_properties_requested, this,
            &ViewerTools::open_text_properties);
}

void ViewerTools::open_text_properties(int annotation_id, const ui::dialogs::TextPropertiesData& data) {
    ViewerContextMenu* menus = menus_.get();
    ui::dialogs::open_text_properties(data, &viewer_, [menus, annotation_id](const TextProperties& edited) {
        if (annotation_id < 0) {
            menus->apply_text_properties(edited);
        } else {
            menus->apply_annotation_text_properties(annotation_id, edited);
        }
    });
}

ViewerTools::~ViewerTools() {
    if (page_area_) page_area_->removeEventFilter(this);
    delete overlay_.data();
}

bool ViewerTools::eventFilter(QObject* watched, QEvent* event) {
    if (watched == page_area_ && overlay_) {
        // The overlay repaints with the page area (a child is redrawn over its parent's dirty region); it
        // only has to follow the page area's size.
        if (event->type() == QEvent::Resize) overlay_->setGeometry(page_area_->rect());
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace pelmar::ui::viewer
