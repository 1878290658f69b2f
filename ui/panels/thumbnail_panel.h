#pragma once

#include <QHash>
#include <QSet>
#include <QPixmap>
#include <QPoint>
#include <QSize>
#include <QWidget>

#include <functional>
#include <utility>

class QListWidget;
class QListWidgetItem;
class QTimer;

namespace pelmar {
class CommandRouter;
class IPdfBridge;
}  // namespace pelmar

namespace pelmar::ui::panels {

class ThumbnailLoader;

// The page thumbnails of the active tab's document: one list item per page ("Page %1", the 0-based page in
// the user role), the current page marked, a click reported as goto_page_requested and a right-click as
// page_menu_requested. Only the visible pages
// and two on each side are rendered, each at most once while its item holds an icon: 50 ms after a rebuild,
// and once 100 ms after the last scroll change. Renders run off the GUI thread (ThumbnailLoader) and come
// back as icons. An icon remembers the page's annotation revision it shows; while the panel is shown, the
// pages in view are checked every 250 ms and one whose annotations changed since (drawn, moved, deleted,
// undone) is rendered again, its old icon standing until the new one arrives.
//
// The window hands the panel the active tab's bridge with set_bridge whenever the active tab changes, and
// null when no tab is active; the bridge is not owned and must be handed away (set_bridge with another bridge
// or null) before it is deleted, which waits for a thumbnail render still running on it. The router is kept
// and not used. GUI thread only.
class ThumbnailPanel : public QWidget {
    Q_OBJECT
public:
    ThumbnailPanel(CommandRouter* router, IPdfBridge* bridge, QWidget* parent = nullptr);
    ~ThumbnailPanel() override;

    // Renders from `bridge` (null: renders nothing) for tab `tab_id`. A different bridge or tab drops the
    // icons rendered from the previous one and every render still on its way, then renders the visible pages
    // anew.
    void set_bridge(IPdfBridge* bridge, int tab_id = 0);
    IPdfBridge* bridge() const { return bridge_; }
    // Each side below 40 becomes 40; icon size and grid (+20, +30) follow, existing items keep their size.
    void set_thumb_size(int width, int height);
    QSize thumb_size() const { return thumb_size_; }
    // The memory the icons may hold, in bytes (below one icon's worth: one icon): past it, the icons of the pages
    // furthest from the view go, and are rendered again when they come back into view. 8 MiB by default.
    static constexpr qint64 kDefaultIconByteBudget = qint64(8) << 20;
    void set_icon_byte_budget(qint64 bytes);
    qint64 icon_bytes() const { return icon_total_; }
    // Asks for the page's thumbnail unless the page is out of range, the bridge is missing or closed, the
    // page's item already holds an icon, or the page is being rendered. An image of the page that the page view
    // holds already (set_held_images) becomes the icon at once; otherwise the icon arrives later through
    // set_thumbnail.
    void request_thumbnail(int page);

    // An image of a page that the page view holds, and the annotation revision it shows; a null pixmap: none.
    struct HeldImage {
        QPixmap pixmap;
        quint64 revision = 0;
    };
    // Where the images the page view holds of the panel's bridge's pages are found (null: nowhere). A page whose
    // current image is held there takes it for its icon instead of a render of its own.
    using HeldImages = std::function<HeldImage(const IPdfBridge* bridge, int page)>;
    void set_held_images(HeldImages source) { held_images_ = std::move(source); }

    // The first and last item whose rectangle meets the list's viewport; (-1, -1) when none does.
    std::pair<int, int> visible_items() const;

    int page_count() const { return page_count_; }
    int current_page() const { return current_page_; }
    bool is_busy() const { return busy_; }
    QListWidget* list() const { return list_; }
    ThumbnailLoader* loader() const { return loader_; }

signals:
    // A thumbnail was clicked (0-based page).
    void goto_page_requested(int page_index);
    // A thumbnail was right-clicked (0-based page): its page menu is wanted at `global_pos`.
    void page_menu_requested(int page_index, QPoint global_pos);

public slots:
    // One item per page (negative counts as 0); the same count changes nothing. Resets the current page to
    // -1.
    void set_page_count(int count);
    // The page's icon: the pixmap scaled to the thumbnail size, or none for a null pixmap (the page is then
    // rendered again by the next pass). Out-of-range pages are ignored.
    void set_thumbnail(int page_index, QPixmap pixmap);
    // A whole-page image of `page` drawn elsewhere (the page view) from `bridge`, showing the page's annotations
    // at `revision`: it becomes the page's icon, unless the bridge is not the panel's, the panel is hidden, the
    // image is large enough that scaling it would hold the window, or the icon already shows that revision. A
    // render of the page still queued is then not needed and is dropped.
    void offer_page_image(const IPdfBridge* bridge, int page, const QPixmap& pixmap, quint64 revision);
    // The page view's image of the page is on its way (`coming`), or no longer is: meanwhile the page's
    // thumbnail is not rendered (a queued render is dropped), as the image will give it; once it is no longer
    // coming, a page in view still without an icon (the render failed, was let go, or its image was too large
    // to take) is asked for again. Ignored for a bridge that is not the panel's.
    void await_page_image(const IPdfBridge* bridge, int page, bool coming);
    // Marks the page, scrolls it into view and asks for its thumbnail; the stored page again does nothing.
    void set_current_page(int page_index);
    void set_enabled(bool enabled);
    void set_busy(bool busy);
    // The pages changed under the same count (moved, turned, cropped): every icon is dropped and the visible
    // pages are rendered anew.
    void refresh_pages();

private slots:
    void on_item_clicked(QListWidgetItem* item);
    void on_scroll_changed(int value);
    void request_visible_thumbnails();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void on_thumbnail_rendered(int page, const QImage& image, quint64 revision);
    // The page's icon made from `pixmap`, marked as showing the annotations at `revision`.
    void show_icon(int page, const QPixmap& pixmap, quint64 revision);
    // Whether the page's icon shows its annotations at `revision` or later.
    bool shows_revision(int page, quint64 revision) const;
    void clear_icons();
    // The icon's bytes counted in or out as it is set or taken away.
    void count_icon(int page, qint64 bytes);
    // Takes away icons furthest from the items in view until the icons fit the budget.
    void evict_far_icons();
    // Renders again the pages in view whose icon shows older annotations than the page has now.
    void request_stale_thumbnails();
    // Makes the page's icon from the page view's image of it, when that image is held, current and small enough
    // to scale here; whether it did.
    bool take_held_image(int page);

    CommandRouter* router_;
    IPdfBridge* bridge_;
    QListWidget* list_ = nullptr;
    int current_page_ = -1;
    int page_count_ = 0;
    QSize thumb_size_{120, 160};
    qint64 icon_budget_ = kDefaultIconByteBudget;
    qint64 icon_total_ = 0;
    QHash<int, qint64> icon_bytes_;  // by page, the items holding an icon
    QSet<int> awaited_;              // pages whose image the page view is about to hand over
    bool busy_ = false;
    QTimer* scroll_timer_ = nullptr;
    QTimer* stale_timer_ = nullptr;
    ThumbnailLoader* loader_ = nullptr;
    HeldImages held_images_;
};

}  // namespace pelmar::ui::panels
