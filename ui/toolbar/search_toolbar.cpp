/*
 * Hosts a panel that an installed factory builds on demand and that is driven by method names
 * through Qt's meta-object system, so its type is not needed here. Showing the bar goes through
 * setVisible, which calls panel() first. A layout chosen before the panel exists is kept in
 * vertical_ and applied once it is made.
 */
#include "ui/toolbar/search_toolbar.h"

#include <QMetaObject>

namespace pelmar::ui::toolbar {
namespace {

SearchToolbar::PanelFactory& panel_factory() {
    static SearchToolbar::PanelFactory factory;
    return factory;
}

// One flag for all find bars, not one per bar.
bool g_showing = false;

}  // namespace

void SearchToolbar::set_panel_factory(PanelFactory factory) {
    panel_factory() = std::move(factory);
}

SearchToolbar::SearchToolbar(CommandRouter* router, QWidget* parent)
    : QToolBar(tr("Find Bar"), parent), router_(router), factory_(panel_factory()) {
    build();
}

void SearchToolbar::build() {
    setObjectName(QStringLiteral("SearchToolbar"));
    setIconSize(QSize(16, 16));
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setAllowedAreas(Qt::AllToolBarAreas);
    setMovable(true);
    setFloatable(false);
}

QWidget* SearchToolbar::panel() {
    if (made_ || !factory_) return panel_;
    // Set before the factory runs, so a nested call cannot build a second panel, and a factory
    // that returned null is not tried again.
    made_ = true;
    panel_ = factory_(router_, this);
    if (!panel_) return nullptr;
    addWidget(panel_);
    if (vertical_) set_panel_vertical(true);
    emit panel_made(panel_);
    return panel_;
}

void SearchToolbar::setVisible(bool visible) {
    if (visible) panel();
    QToolBar::setVisible(visible);
}

void SearchToolbar::set_panel_vertical(bool vertical) {
    vertical_ = vertical;
    if (panel_) QMetaObject::invokeMethod(panel_, "set_layout_mode", Q_ARG(int, vertical ? 1 : 0));
}

void SearchToolbar::show_find() {
    if (g_showing) return;
    g_showing = true;
    panel();
    if (!isVisible()) {
        show();
        raise();
    }
    if (panel_) QMetaObject::invokeMethod(panel_, "show_find");
    g_showing = false;
}

void SearchToolbar::hide_search() {
    hide();
}

}  // namespace pelmar::ui::toolbar
