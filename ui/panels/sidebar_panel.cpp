/*
 * Builds the dock once, in its constructor: a tab widget holding the thumbnail panel and then the
 * comment panel. The show methods select tabs by fixed number, so the order of the two addTab
 * calls must stay as it is.
 */
#include "ui/panels/sidebar_panel.h"

#include <QColor>
#include <QTabWidget>

#include "ui/panels/comment_panel.h"
#include "ui/panels/thumbnail_panel.h"
#include "ui/theme/theme.h"

namespace pelmar::ui::panels {
namespace {

const QColor kTabIconColor(0x42, 0x42, 0x42);
constexpr int kMinWidth = 180;
constexpr int kMaxWidth = 400;

}  // namespace

SidebarPanel::SidebarPanel(CommandRouter* router, IPdfBridge* bridge, QWidget* parent)
    : QDockWidget(tr("Sidebar"), parent), router_(router), bridge_(bridge) {
    // QMainWindow's saveState and restoreState know a dock by this name, so a changed name would
    // lose its saved place.
    setObjectName(QStringLiteral("SidebarPanel"));
    setAllowedAreas(Qt::AllDockWidgetAreas);
    // Without DockWidgetFloatable the dock can move between areas but not float on its own.
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
    setMinimumWidth(kMinWidth);
    setMaximumWidth(kMaxWidth);

    tabs_ = new QTabWidget(this);
    tabs_->setDocumentMode(true);
    tabs_->setTabPosition(QTabWidget::North);

    thumbnails_ = new ThumbnailPanel(router_, bridge_, theme::tab_page_parent(tabs_));
    const int thumbs =
        tabs_->addTab(thumbnails_, theme::icon(QStringLiteral("layout-grid"), kTabIconColor), QString());
    // The tab has no text, so the tool tip is what names it.
    tabs_->setTabToolTip(thumbs, tr("Page Thumbnails"));

    comments_ = new CommentPanel(theme::tab_page_parent(tabs_));
    const int notes =
        tabs_->addTab(comments_, theme::icon(QStringLiteral("message-square"), kTabIconColor), QString());
    tabs_->setTabToolTip(notes, tr("Comments"));

    setWidget(tabs_);
}

void SidebarPanel::set_visible_panel(int index) {
    if (index >= 0 && index < tabs_->count()) tabs_->setCurrentIndex(index);
}

void SidebarPanel::show_thumbnails() {
    if (tabs_->count() >= 1) tabs_->setCurrentIndex(0);
}

void SidebarPanel::show_comments() {
    if (tabs_->count() >= 2) tabs_->setCurrentIndex(1);
}

}  // namespace pelmar::ui::panels
