#include "ui/panels/thumbnail_panel.h"

#include <QIcon>
#include <QListWidget>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "bridge/detail/idle_heap_release.h"
#include "bridge/ipdf_bridge.h"
#include "support/logging/render_trace.h"
#include "ui/panels/thumbnail_loader.h"

namespace pelmar::ui::panels {
namespace {

constexpr int kMinThumbSide = 40;
constexpr QSize kItemExtra{20, 30};  // room for the page label under the icon
constexpr int kRebuildDelayMs = 50;
constexpr int kScrollSettleMs = 100;
constexpr int kNeighbourPages = 2;
constexpr int kStaleCheckMs = 250;
// A page image offered from the page view is scaled on the GUI thread: beyond this many pixels (a page zoomed
// far in) the scaling would cost more than the thumbnail's own render does off it.
constexpr qint64 kLargestOfferedImage = qint64(3) << 20;
// Item data: the annotation revision the item's icon shows; none for an icon handed in from outside.
constexpr int kRevisionRole = Qt::UserRole + 1;

}  // namespace

ThumbnailPanel::ThumbnailPanel(CommandRouter* router, IPdfBridge* bridge, QWidget* parent)
    : QWidget(parent), router_(router), bridge_(bridge) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    list_ = new QListWidget(this);
    list_->setViewMode(QListView::IconMode);
    list_->setIconSize(thumb_size_);
    list_->setGridSize(thumb_size_ + kItemExtra);
    list_->setResizeMode(QListView::Adjust);
    list_->setMovement(QListView::Static);
    list_->setSpacing(6);
    list_->setUniformItemSizes(true);
    list_->setWordWrap(true);
    list_->setTextElideMode(Qt::ElideMiddle);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    layout->addWidget(list_);

    scroll_timer_ = new QTimer(this);
    scroll_timer_->setSingleShot(true);
    scroll_timer_->setInterval(kScrollSettleMs);
    connect(scroll_timer_, &QTimer::timeout, this, &ThumbnailPanel::request_visible_thumbnails);

    stale_timer_ = new QTimer(this);
    stale_timer_->setInterval(kStaleCheckMs);
    connect(stale_timer_, &QTimer::timeout, this, &ThumbnailPanel::request_stale_thumbnails);

    loader_ = new ThumbnailLoader(this);
    loader_->set_bridge(bridge_, 0);
    connect(loader_, &ThumbnailLoader::thumbnail_rendered, this, &ThumbnailPanel::on_thumbnail_rendered);

    connect(list_, &QListWidget::itemClicked, this, &ThumbnailPanel::on_item_clicked);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list_, &QListWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // Only a thumbnail has a page menu: a right-click between them asks for none.
        if (QListWidgetItem* item = list_->itemAt(pos))
            emit page_menu_requested(item->data(Qt::UserRole).toInt(), list_->viewport()->mapToGlobal(pos));
    });
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, &ThumbnailPanel::on_scroll_changed);
}

// The loader (a child) retires its bridge work in its own destructor.
ThumbnailPanel::~ThumbnailPanel() = default;

void ThumbnailPanel::set_bridge(IPdfBridge* bridge, int tab_id) {
    if (bridge == loader_->bridge() && tab_id == loader_->tab()) return;
    bridge_ = bridge;
    loader_->set_bridge(bridge, tab_id);
    // What another bridge's view was drawing gives none of this one's icons.
    awaited_.clear();
    // Icons of another document must not stand for this one's pages, even when the page counts agree.
    clear_icons();
    if (page_count_ > 0)
        QTimer::singleShot(kRebuildDelayMs, this, &ThumbnailPanel::request_visible_thumbnails);
}

void ThumbnailPanel::await_page_image(const IPdfBridge* bridge, int page, bool coming) {
    if (!bridge || bridge != bridge_ || page < 0) return;
    if (coming) {
        awaited_.insert(page);
        loader_->drop(page);
        return;
    }
    if (!awaited_.remove(page) || !isVisible() || page >= list_->count()) return;
    if (!list_->item(page)->icon().isNull()) return;
    const auto [first, last] = visible_items();
    if (first >= 0 && page >= first - kNeighbourPages && page <= last + kNeighbourPages) request_thumbnail(page);
}

void ThumbnailPanel::clear_icons() {
    for (int i = 0; i < list_->count(); ++i) {
        QListWidgetItem* item = list_->item(i);
        if (!item->icon().isNull()) item->setIcon(QIcon());
        item->setData(kRevisionRole, QVariant());
    }
    icon_bytes_.clear();
    icon_total_ = 0;
}

void ThumbnailPanel::set_icon_byte_budget(qint64 bytes) {
    icon_budget_ = std::max<qint64>(bytes, 1);
    evict_far_icons();
}

void ThumbnailPanel::count_icon(int page, qint64 bytes) {
    icon_total_ -= icon_bytes_.value(page, 0);
    if (bytes > 0) {
        icon_bytes_.insert(page, bytes);
        icon_total_ += bytes;
    } else {
        icon_bytes_.remove(page);
    }
}

void ThumbnailPanel::evict_far_icons() {
    if (icon_total_ <= icon_budget_ || icon_bytes_.size() <= 1) return;
    auto [first, last] = visible_items();
    if (first < 0) first = last = std::max(current_page_, 0);
    const auto distance = [first, last](int page) { return page < first ? first - page : page - last; };
    while (icon_total_ > icon_budget_ && icon_bytes_.size() > 1) {
        int furthest = -1;
        for (auto it = icon_bytes_.constBegin(); it != icon_bytes_.constEnd(); ++it)
            if (furthest < 0 || distance(it.key()) > distance(furthest)) furthest = it.key();
        // What is in view stays, even when it alone is over the budget.
        if (distance(furthest) <= 0) return;
        QListWidgetItem* item = list_->item(furthest);
        item->setIcon(QIcon());
        item->setData(kRevisionRole, QVariant());
        count_icon(furthest, 0);
    }
}

void ThumbnailPanel::refresh_pages() {
    loader_->reset();
    clear_icons();
    if (page_count_ > 0)
        QTimer::singleShot(kRebuildDelayMs, this, &ThumbnailPanel::request_visible_thumbnails);
}

void ThumbnailPanel::set_thumb_size(int width, int height) {
    thumb_size_ = QSize(std::max(width, kMinThumbSide), std::max(height, kMinThumbSide));
    list_->setIconSize(thumb_size_);
    list_->setGridSize(thumb_size_ + kItemExtra);
}

void ThumbnailPanel::set_page_count(int count) {
    count = std::max(count, 0);
    if (count == page_count_) return;
    page_count_ = count;
    current_page_ = -1;
    loader_->reset();

    list_->setUpdatesEnabled(false);
    list_->clear();
    icon_bytes_.clear();
    icon_total_ = 0;
    const QSize hint = thumb_size_ + kItemExtra;
    for (int page = 0; page < count; ++page) {
        auto* item = new QListWidgetItem(tr("Page %1").arg(page + 1));
        item->setData(Qt::UserRole, page);
        item->setTextAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        item->setSizeHint(hint);
        item->setToolTip(tr("Go to page %1").arg(page + 1));
        list_->addItem(item);
    }
    list_->setUpdatesEnabled(true);

    list_->setEnabled(count > 0);
    setEnabled(count > 0);
    QTimer::singleShot(kRebuildDelayMs, this, &ThumbnailPanel::request_visible_thumbnails);
}

void ThumbnailPanel::on_scroll_changed(int) {
    scroll_timer_->start();
}

std::pair<int, int> ThumbnailPanel::visible_items() const {
    const QRect viewport(QPoint(0, 0), list_->viewport()->size());
    const int count = list_->count();
    // The items are laid out in page order, row after row, and the list never scrolls sideways, so the ones
    // in view are a run found by halving: this is asked four times a second while the panel is shown, and a
    // look at every item of a long document would keep the processor busy while the user only reads.
    const auto rect_of = [this](int i) { return list_->visualItemRect(list_->item(i)); };
    const auto laid_out = [](const QRect& r) { return r.left() <= r.right() && r.top() <= r.bottom(); };
    if (count > 0 && laid_out(rect_of(0)) && laid_out(rect_of(count - 1))) {
        int low = 0, high = count;  // the first item whose bottom is in or below the viewport's top
        while (low < high) {
            const int mid = (low + high) / 2;
            if (rect_of(mid).bottom() < viewport.top()) low = mid + 1;
            else high = mid;
        }
        const int first = low;
        high = count;  // the first item from `first` on whose top is below the viewport
        while (low < high) {
            const int mid = (low + high) / 2;
            if (rect_of(mid).top() <= viewport.bottom()) low = mid + 1;
            else high = mid;
        }
        const int last = low - 1;
        if (first < count && last >= first && laid_out(rect_of(first)) && laid_out(rect_of(last)) &&
            rect_of(first).intersects(viewport) && rect_of(last).intersects(viewport))
            return {first, last};
        return {-1, -1};
    }
    int first = -1;
    int last = -1;
    for (int i = 0; i < count; ++i) {
        const QRect rect = list_->visualItemRect(list_->item(i));
        if (rect.left() > rect.right() || rect.top() > rect.bottom() || !rect.intersects(viewport)) continue;
        if (first < 0) first = i;
        last = i;
    }
    return {first, last};
}

void ThumbnailPanel::request_visible_thumbnails() {
    if (!bridge_ || !bridge_->is_open() || page_count_ <= 0) return;
    const auto [first, last] = visible_items();
    if (first < 0) return;
    const int from = std::max(0, first - kNeighbourPages);
    const int to = std::min(last + kNeighbourPages, page_count_ - 1);
    // The queue is made anew in the order wanted now: renders still queued for pages the view has left would
    // only delay the ones now in view, and the current page, then what the user sees, come before the
    // neighbours kept ready for a scroll.
    loader_->drop_queued();
    if (current_page_ >= first && current_page_ <= last) request_thumbnail(current_page_);
    for (int page = first; page <= last; ++page) request_thumbnail(page);
    for (int page = from; page < first; ++page) request_thumbnail(page);
    for (int page = last + 1; page <= to; ++page) request_thumbnail(page);
}

void ThumbnailPanel::request_thumbnail(int page) {
    if (page < 0 || !bridge_ || page >= page_count_ || !bridge_->is_open()) return;
    // A page whose item holds an icon is rendered; it is not rendered again while the item keeps it. Nor is one
    // whose image the page view is drawing: that image gives the icon (offer_page_image).
    if (page >= list_->count() || !list_->item(page)->icon().isNull() || awaited_.contains(page)) return;
    if (take_held_image(page)) return;
    loader_->request(page);
}

bool ThumbnailPanel::take_held_image(int page) {
    if (!held_images_) return false;
    const HeldImage held = held_images_(bridge_, page);
    if (held.pixmap.isNull() || qint64(held.pixmap.width()) * held.pixmap.height() > kLargestOfferedImage)
        return false;
    // An image from before the page's annotations last changed would show them as they were.
    if (held.revision < bridge_->annotation_revision(page)) return false;
    render_trace::step(page, -1, "thumbnail", "held");
    show_icon(page, held.pixmap, held.revision);
    loader_->drop(page);
    return true;
}

void ThumbnailPanel::on_thumbnail_rendered(int page, const QImage& image, quint64 revision) {
    // The page view may have given the icon while this render ran: the same page drawn again at the
    // thumbnail's own scale would only change a few pixels of it, late.
    if (shows_revision(page, revision)) return;
    render_trace::step(page, -1, "thumbnail", "delivered");
    show_icon(page, QPixmap::fromImage(image), revision);
}

bool ThumbnailPanel::shows_revision(int page, quint64 revision) const {
    if (page < 0 || page >= list_->count()) return false;
    const QListWidgetItem* item = list_->item(page);
    const QVariant shown = item->data(kRevisionRole);
    return !item->icon().isNull() && shown.isValid() && shown.toULongLong() >= revision;
}

void ThumbnailPanel::show_icon(int page, const QPixmap& pixmap, quint64 revision) {
    set_thumbnail(page, pixmap);
    if (page >= 0 && page < list_->count() && !list_->item(page)->icon().isNull())
        list_->item(page)->setData(kRevisionRole, revision);
}

void ThumbnailPanel::offer_page_image(const IPdfBridge* bridge, int page, const QPixmap& pixmap,
                                      quint64 revision) {
    if (!bridge || bridge != bridge_ || pixmap.isNull() || page < 0 || page >= list_->count() || !isVisible())
        return;
    if (qint64(pixmap.width()) * pixmap.height() > kLargestOfferedImage) return;
    // An icon handed in from outside (no revision) or one as new stays.
    const QListWidgetItem* item = list_->item(page);
    if (shows_revision(page, revision) || (!item->icon().isNull() && !item->data(kRevisionRole).isValid()))
        return;
    render_trace::step(page, -1, "thumbnail", "taken");
    show_icon(page, pixmap, revision);
    loader_->drop(page);
}

void ThumbnailPanel::request_stale_thumbnails() {
    if (!isVisible() || !bridge_ || !bridge_->is_open() || page_count_ <= 0) return;
    const auto [first, last] = visible_items();
    if (first < 0) return;
    const int to = std::min(last + kNeighbourPages, page_count_ - 1);
    for (int page = std::max(0, first - kNeighbourPages); page <= to; ++page) {
        const QVariant shown = list_->item(page)->data(kRevisionRole);
        if (!shown.isValid() || loader_->is_pending(page) || awaited_.contains(page)) continue;
        if (shown.toULongLong() != bridge_->annotation_revision(page)) loader_->request(page);
    }
}

void ThumbnailPanel::set_thumbnail(int page_index, QPixmap pixmap) {
    if (page_index < 0 || page_index >= list_->count()) return;
    // The memory a thumbnail's drawing gave back waits, as the view's does, until the window is still.
    pelmar::detail::IdleHeapRelease::shared().note_activity();
    QListWidgetItem* item = list_->item(page_index);
    item->setData(kRevisionRole, QVariant());
    if (pixmap.isNull()) {
        item->setIcon(QIcon());
        count_icon(page_index, 0);
        return;
    }
    const QPixmap icon = pixmap.scaled(thumb_size_, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    item->setIcon(QIcon(icon));
    count_icon(page_index, qint64(icon.width()) * icon.height() * std::max(icon.depth(), 8) / 8);
    evict_far_icons();
}

void ThumbnailPanel::set_current_page(int page_index) {
    if (page_index < 0 || page_index >= list_->count() || page_index == current_page_) return;
    current_page_ = page_index;
    QListWidgetItem* item = list_->item(page_index);
    list_->setCurrentItem(item);
    list_->scrollToItem(item, QAbstractItemView::EnsureVisible);
    request_thumbnail(page_index);
    // The items brought into view by following the page are asked for now too, not after the scroll pause: the
    // loader waits until the page view is quiet anyway, and the panel then settles with the page rather than
    // a pause later.
    request_visible_thumbnails();
}

void ThumbnailPanel::on_item_clicked(QListWidgetItem* item) {
    if (item) emit goto_page_requested(item->data(Qt::UserRole).toInt());
}

void ThumbnailPanel::set_enabled(bool enabled) {
    list_->setEnabled(enabled);
    setEnabled(enabled);
}

void ThumbnailPanel::set_busy(bool busy) {
    busy_ = busy;
}

void ThumbnailPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    stale_timer_->start();
    if (page_count_ > 0)
        QTimer::singleShot(kRebuildDelayMs, this, &ThumbnailPanel::request_visible_thumbnails);
}

void ThumbnailPanel::hideEvent(QHideEvent* event) {
    // A hidden panel (closed sidebar, comments tab) needs no thumbnails; the next show renders what is in
    // view.
    loader_->drop_queued();
    stale_timer_->stop();
    QWidget::hideEvent(event);
}

}  // namespace pelmar::ui::panels
