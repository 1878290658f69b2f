#include "ui/main_window/tab_manager.h"

#include <malloc.h>
#include <QFileInfo>
#include <QPointer>

#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVariantMap>

#include "bridge/bridge_manager.h"
#include "bus/command_router.h"
#include "handlers/command_ids.h"
#include "handlers/document_handler.h"
#include "handlers/payload_keys.h"
#include "support/logging/log_categories.h"
#include "support/ui_state/state_manager.h"
#include "ui/theme/theme.h"
#include "ui/viewer/viewer_widget.h"

namespace pelmar::ui::main_window {
namespace {

const QString kSource = QStringLiteral("TabManager");

// Keeps a closed tab's bridge alive until its viewer is gone. Both are scheduled for deletion in that order;
// if this object goes first anyway (its parent dies, or the event loop never runs again), it deletes the
// viewer itself before letting the bridge go.
class RetiredTab : public QObject {
public:
    RetiredTab(std::unique_ptr<PdfiumBridge> bridge, ui::viewer::ViewerWidget* viewer,
               TabManager::BridgeInUse in_use, QObject* parent)
        : QObject(parent), bridge_(std::move(bridge)), viewer_(viewer), in_use_(std::move(in_use)) {}

    // Schedules the deletion, put off while other work still uses the bridge.
    void retire() {
        if (in_use_ && in_use_(bridge_.get())) {
            QTimer::singleShot(kInUseRetryMs, this, &RetiredTab::retire);
            return;
        }
        deleteLater();
    }
    ~RetiredTab() override {
        delete viewer_.data();
        bridge_.reset();
        // A document's pages, images and fonts are many small blocks spread over the render threads' arenas;
        // freed, they would stay with the process. Hand the free memory back to the system.
        ::malloc_trim(0);
    }

private:
    static constexpr int kInUseRetryMs = 100;

    std::unique_ptr<PdfiumBridge> bridge_;
    QPointer<ui::viewer::ViewerWidget> viewer_;
    TabManager::BridgeInUse in_use_;
};

QString untitled(int tab_id) {
    return TabManager::tr("Untitled %1").arg(tab_id);
}

}  // namespace

TabManager::TabManager(QTabWidget* tab_widget, CommandRouter* router, ui_state::UIStateManager* state,
                       QObject* parent)
    : QObject(parent), tab_widget_(tab_widget), router_(router), state_(state) {
    if (!tab_widget_) {
        qCWarning(ui_log()) << "[TabManager] null tab_widget";
        return;
    }
    connect(tab_widget_, &QTabWidget::tabCloseRequested, this, &TabManager::on_tab_close_requested);
    connect(tab_widget_, &QTabWidget::currentChanged, this, &TabManager::on_current_changed);

    tab_widget_->setMovable(true);
    tab_widget_->setDocumentMode(true);
    tab_widget_->setElideMode(Qt::ElideMiddle);
    tab_widget_->tabBar()->setVisible(false);
    tab_widget_->setTabsClosable(false);

    if (router_) {
        if (auto* documents =
                dynamic_cast<DocumentHandler*>(router_->get_handler(QStringLiteral("document")))) {
            connect(documents, &DocumentHandler::document_opened, this, &TabManager::on_document_opened);
            connect(documents, &DocumentHandler::document_closed, this, &TabManager::on_document_closed);
            connect(documents, &DocumentHandler::repair_started, this,
                    [this](int tab_id, const QString& path) {
                        if (TabState* tab = find_tab(tab_id)) name_tab(*tab, path);
                    });
            connect(documents, &DocumentHandler::repair_dropped, this, [this](int tab_id) {
                if (TabState* tab = find_tab(tab_id); tab && !tab->document_open) make_empty(*tab);
            });
            connect(documents, &DocumentHandler::document_saved_as, this, &TabManager::on_document_saved_as);
            connect(documents, &DocumentHandler::switch_to_tab_requested, this,
                    &TabManager::on_switch_to_tab_requested);
            connect(documents, &DocumentHandler::new_tab_requested_with_file, this,
                    &TabManager::on_new_tab_requested_with_file);
            // A file that did not open leaves no empty tab behind (the notice says why): the tab made for it, or
            // the one whose document the open replaced, goes; the window's only tab stays, as at start. Queued:
            // the tab goes once the failed open has answered, not under the handler's feet.
            connect(
                documents, &DocumentHandler::open_failed, this,
                [this, documents = QPointer<DocumentHandler>(documents)](int tab_id, const QString&,
                                                                        const QString&) {
                    const TabState* tab = find_tab(tab_id);
                    if (!documents || !tab || tab->document_open || documents->is_repairing(tab_id) ||
                        tab_count() < 2)
                        return;
                    qCInfo(ui_log()) << "[TabManager] tab" << tab_id << "left empty by a failed open goes";
                    close_tab(tab_id);
                },
                Qt::QueuedConnection);
            qCInfo(ui_log()) << "[TabManager] wired to DocumentHandler";
        }
    }

    // A tab's text carries the mark the window title shows while its document has unsaved changes.
    if (state_) {
        connect(state_, &ui_state::UIStateManager::modified_changed, this, &TabManager::show_modified_marks);
        connect(state_, &ui_state::UIStateManager::active_tab_changed, this,
                &TabManager::show_modified_marks);
    }

    tab_widget_->setFocusPolicy(Qt::NoFocus);
    tab_widget_->tabBar()->setFocusPolicy(Qt::NoFocus);
    // Once the tabs no longer fit even with their texts elided, scroll buttons keep every tab reachable, and
    // the bar scrolls to the active one.
    tab_widget_->setUsesScrollButtons(true);
}

TabManager::~TabManager() {
    // Taking the bridges away below gives up a repair still under way; its notices must not reach a tab
    // manager whose tab widget may already be gone.
    if (router_) {
        if (QObject* documents = dynamic_cast<QObject*>(router_->get_handler(QStringLiteral("document"))))
            disconnect(documents, nullptr, this, nullptr);
    }
    // Whatever is left (the window normally closes every tab first): viewers go before their bridges.
    for (auto& [id, tab] : tabs_) {
        delete tab->viewer.data();
        BridgeManager::instance().unregister_bridge(id);
    }
}

int TabManager::create_tab(const QString& path) {
    if (!tab_widget_ || !router_) return -1;
    const int id = next_id_++;
    TabState* tab = create_tab_state(id, path);

    const QString text = path.isEmpty() ? untitled(id) : tab->file_name;
    const int index = tab_widget_->addTab(tab->viewer, text);
    tab_widget_->setTabToolTip(index, path);
    creation_order_.append(id);
    tab_widget_->setCurrentIndex(index);
    update_tab_bar_visibility();
    emit tab_created(id);

    if (!path.isEmpty()) {
        router_->issue_async(cmd::DOC_OPEN, TabId(id), kSource,
                             QVariantMap{{payload_keys::kPath, path}, {payload_keys::kTabId, id}});
        // The open is handled by now, or waits for a repaired copy: the tab keeps the file's name while it
        // waits (repair_dropped empties it). A file that did not open must not leave its name on an empty
        // tab: the tab would claim the file, and a later open of it would switch to the empty tab instead of
        // trying.
        auto* documents = dynamic_cast<DocumentHandler*>(router_->get_handler(QStringLiteral("document")));
        TabState* opened = find_tab(id);
        if (opened && !opened->document_open && !(documents && documents->is_repairing(id)))
            make_empty(*opened);
    }
    return id;
}

TabState* TabManager::create_tab_state(int tab_id, const QString& path) {
    auto tab = std::make_unique<TabState>();
    tab->tab_id = tab_id;
    tab->file_path = path;
    tab->file_name = path.isEmpty() ? QString() : QFileInfo(path).fileName();
    tab->bridge = bridge_factory_ ? bridge_factory_() : std::make_unique<PdfiumBridge>();
    if (!tab->bridge) tab->bridge = std::make_unique<PdfiumBridge>();
    BridgeManager::instance().register_bridge(tab->bridge.get(), tab_id);
    if (state_) state_->create_tab_state(tab_id);
    // Made in the tab widget's page stack, where addTab puts it: a viewer made elsewhere is moved there, and
    // the move polishes all its widgets again under the application's style sheet.
    tab->viewer =
        new ui::viewer::ViewerWidget(router_, tab->bridge.get(), state_, theme::tab_page_parent(tab_widget_));
    tab->viewer->set_tab_id(tab_id);
    if (state_) {
        // The store's default layout is not the viewer's; without this, the first switch back to the tab
        // would hand the viewer the store's default and change the tab's layout behind the user's back.
        ui_state::UIStatePatch layout;
        layout.layout_mode = tab->viewer->current_layout_mode();
        state_->update_for_tab(tab_id, layout);
    }
    TabState* record = tab.get();
    tabs_[tab_id] = std::move(tab);
    return record;
}

bool TabManager::close_tab(int tab_id) {
    TabState* tab = find_tab(tab_id);
    if (!tab) return false;
    const int index = index_of(*tab);
    if (index >= 0) tab_widget_->removeTab(index);
    creation_order_.removeAll(tab_id);
    destroy_tab_state(tab_id);
    qCInfo(ui_log()) << "[TabManager] closed tab" << tab_id << "(remaining:" << creation_order_.size() << ")";
    update_tab_bar_visibility();
    emit tab_closed(tab_id);
    if (creation_order_.isEmpty()) qCInfo(ui_log()) << "[TabManager] last tab closed";
    return true;
}

bool TabManager::request_close_tab(int tab_id) {
    if (!find_tab(tab_id)) return false;
    if (close_guard_ && !close_guard_(tab_id)) return false;
    return close_tab(tab_id);
}

void TabManager::destroy_tab_state(int tab_id) {
    auto it = tabs_.find(tab_id);
    if (it == tabs_.end()) return;
    std::unique_ptr<TabState> tab = std::move(it->second);
    tabs_.erase(it);

    BridgeManager::instance().unregister_bridge(tab_id);
    ui::viewer::ViewerWidget* viewer = tab->viewer.data();
    if (viewer) {
        viewer->hide();
        // The viewer is deleted from the event loop (it may be the sender of the signal that closes its tab);
        // its bridge waits for it.
        viewer->deleteLater();
        auto* retired = new RetiredTab(std::move(tab->bridge), viewer, bridge_in_use_, this);
        retired->retire();
    }
    if (state_) state_->destroy_tab_state(tab_id);
}

void TabManager::close_all() {
    const QList<int> order = creation_order_;
    for (int id : order) close_tab(id);
}

bool TabManager::close_document(int tab_id) {
    TabState* tab = find_tab(tab_id);
    if (!tab) return false;
    if (tab->file_path.isEmpty() && !tab->document_open) {
        qCInfo(ui_log()) << "[TabManager] close_document: tab" << tab_id << "already empty";
        return false;
    }
    qCInfo(ui_log()) << "[TabManager] closing document in tab" << tab_id << "(" << tab->file_name << ")";
    if (router_)
        router_->issue_async(cmd::DOC_CLOSE, TabId(tab_id), kSource,
                             QVariantMap{{payload_keys::kTabId, tab_id}});
    // The handler's document_closed may already have emptied the tab (and a receiver may even have closed
    // it).
    tab = find_tab(tab_id);
    if (!tab) return true;
    make_empty(*tab);
    if (tab->viewer) tab->viewer->on_document_closed();
    qCInfo(ui_log()) << "[TabManager] tab" << tab_id << "→ Untitled (document closed)";
    return true;
}

void TabManager::make_empty(TabState& tab) {
    tab.file_path.clear();
    tab.file_name.clear();
    tab.document_open = false;
    const int index = index_of(tab);
    if (index >= 0) {
        tab_widget_->setTabText(index, untitled(tab.tab_id));
        tab_widget_->setTabToolTip(index, QString());
    }
}

void TabManager::set_active(int tab_id) {
    TabState* tab = find_tab(tab_id);
    if (!tab || !tab->viewer || !tab_widget_) return;
    const int index = index_of(*tab);
    if (index >= 0) tab_widget_->setCurrentIndex(index);
}

void TabManager::next_tab() {
    if (!tab_widget_ || tab_widget_->count() < 2) return;
    tab_widget_->setCurrentIndex((tab_widget_->currentIndex() + 1) % tab_widget_->count());
}

void TabManager::prev_tab() {
    if (!tab_widget_ || tab_widget_->count() < 2) return;
    const int count = tab_widget_->count();
    tab_widget_->setCurrentIndex((tab_widget_->currentIndex() + count - 1) % count);
}

TabState* TabManager::find_tab(int tab_id) const {
    auto it = tabs_.find(tab_id);
    return it == tabs_.end() ? nullptr : it->second.get();
}

TabState* TabManager::active_tab() const {
    return find_tab(active_tab_id());
}

ui::viewer::ViewerWidget* TabManager::active_viewer() const {
    TabState* tab = active_tab();
    return tab ? tab->viewer.data() : nullptr;
}

int TabManager::tab_id_at_index(int index) const {
    if (!tab_widget_ || index < 0 || index >= tab_widget_->count()) return -1;
    QWidget* page = tab_widget_->widget(index);
    for (const auto& [id, tab] : tabs_)
        if (tab->viewer && tab->viewer.data() == page) return id;
    return -1;
}

int TabManager::active_tab_id() const {
    if (!tab_widget_) return -1;
    return tab_id_at_index(tab_widget_->currentIndex());
}

int TabManager::find_tab_by_file(const QString& path) const {
    if (path.isEmpty()) return -1;
    for (int id : creation_order_) {
        const TabState* tab = find_tab(id);
        if (tab && !tab->file_path.isEmpty() && QFileInfo(tab->file_path).absoluteFilePath() == path)
            return id;
    }
    return -1;
}

void TabManager::update_tab_bar_visibility() {
    if (!tab_widget_) return;
    const int count = tab_widget_->count();
    const bool show = count > 1;
    if (show != tab_bar_shown_) {
        tab_bar_shown_ = show;
        qCInfo(ui_log()) << "[TabManager] tab bar" << (show ? "SHOWN" : "HIDDEN") << "— count:" << count;
    }
    tab_widget_->tabBar()->setVisible(show);
    tab_widget_->setTabsClosable(show);
    tab_widget_->setMovable(show);
}

void TabManager::on_tab_close_requested(int index) {
    const int id = tab_id_at_index(index);
    if (id > 0) request_close_tab(id);
}

void TabManager::on_current_changed(int index) {
    const int id = tab_id_at_index(index);
    qCInfo(ui_log()) << "[TabManager] currentChanged index=" << index << "id=" << id;
    if (id > 0) emit active_tab_changed(id);
}

void TabManager::on_document_opened(const QString& path, int pages, int tab_id) {
    Q_UNUSED(pages);
    if (tab_id <= 0) return;
    TabState* tab = find_tab(tab_id);
    if (!tab) {
        qCWarning(ui_log()) << "[TabManager] document_opened for unknown tab" << tab_id;
        return;
    }
    tab->document_open = true;
    name_tab(*tab, path);
}

void TabManager::on_document_saved_as(const QString& path, int tab_id) {
    if (TabState* tab = find_tab(tab_id); tab && !path.isEmpty()) name_tab(*tab, path);
}

void TabManager::name_tab(TabState& tab, const QString& path) {
    tab.file_path = path;
    tab.file_name = QFileInfo(path).fileName();
    const int index = index_of(tab);
    if (index >= 0) {
        tab_widget_->setTabText(index, tab.file_name);
        tab_widget_->setTabToolTip(index, path);
    }
    show_modified_marks();
    qCInfo(ui_log()) << "[TabManager] tab" << tab.tab_id << "title →" << tab.file_name;
}

void TabManager::show_modified_marks() {
    if (!tab_widget_ || !state_) return;
    for (const auto& [id, tab] : tabs_) {
        const int index = index_of(*tab);
        if (index < 0 || tab->file_name.isEmpty()) continue;
        const bool modified = state_->state_for_tab(id).modified;
        const QString text = modified ? tab->file_name + QLatin1Char('*') : tab->file_name;
        if (tab_widget_->tabText(index) != text) tab_widget_->setTabText(index, text);
    }
}

void TabManager::on_document_closed(int tab_id) {
    TabState* tab = find_tab(tab_id);
    if (!tab) return;
    make_empty(*tab);
    qCInfo(ui_log()) << "[TabManager] tab" << tab_id << "→ Untitled (document closed)";
}

void TabManager::on_switch_to_tab_requested(int tab_id) {
    if (tab_id <= 0) return;
    qCInfo(ui_log()) << "[TabManager] switch to existing tab" << tab_id;
    set_active(tab_id);
}

void TabManager::on_new_tab_requested_with_file(const QString& path) {
    if (!path.isEmpty()) create_tab(path);
}

int TabManager::index_of(const TabState& tab) const {
    return tab_widget_ && tab.viewer ? tab_widget_->indexOf(tab.viewer) : -1;
}

}  // namespace pelmar::ui::main_window
