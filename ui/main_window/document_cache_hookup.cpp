#include "ui/main_window/document_cache_hookup.h"

#include <QPointer>

#include "support/logging/log_categories.h"
#include "support/logging/startup_trace.h"
#include "bridge/ipdf_bridge.h"
#include "bus/command_router.h"
#include "core/persistent/orchestrator/persistent_brain.h"
#include "handlers/search_handler.h"
#include "ui/main_window/tab_manager.h"
#include "ui/main_window/tab_state.h"
#include "ui/viewer/viewer_widget.h"

namespace pelmar::ui::main_window {

using core::persistent::orchestrator::PersistentBrain;

namespace {

constexpr int kFinishedMessageMs = 3000;
// Long enough to be read in full; the cache being off is not news that goes stale.
constexpr int kCacheOffMessageMs = 15000;

}  // namespace

DocumentCacheHookup::DocumentCacheHookup(CommandRouter* router, TabManager* tabs, statusbar::StatusBar* status,
                                         QObject* parent)
    : QObject(parent), router_(router), tabs_(tabs), status_(status) {
    setup_persistent_brain();
    // A closed tab whose index build is still on a page keeps its bridge until the build lets go.
    if (tabs_) {
        const QPointer<PersistentBrain> brain = brain_.get();
        tabs_->set_bridge_in_use(
            [brain](const IPdfBridge* bridge) { return brain && brain->uses_bridge(bridge); });
    }
    if (router_) search_ = dynamic_cast<SearchHandler*>(router_->get_handler(QStringLiteral("search")));
    if (search_) search_->set_full_text_pages(brain_.get());
}

DocumentCacheHookup::~DocumentCacheHookup() {
    if (search_) search_->set_full_text_pages(nullptr);
    if (tabs_) tabs_->set_bridge_in_use({});
    brain_.reset();
}

void DocumentCacheHookup::setup_persistent_brain() {
    qCInfo(ui_log()) << "[MainWindow] Creating PersistentBrain...";
    // Made after the first view; its quota database opens on a worker so the window keeps turning meanwhile.
    brain_ = std::make_unique<PersistentBrain>(nullptr, PersistentBrain::QuotaOpening::InBackground);
    if (tabs_) {
        if (viewer::ViewerWidget* active = tabs_->active_viewer()) active->set_persistent_brain(brain_.get());
    }
    wire_persistent_brain_signals();
    qCInfo(ui_log()) << "[MainWindow] PersistentBrain created";
}

void DocumentCacheHookup::wire_persistent_brain_signals() {
    PersistentBrain* brain = brain_.get();
    // The status bar speaks for the active tab: a background tab's indexing is not announced there.
    connect(brain, &PersistentBrain::indexing_progress, this, [this](int tab_id, int done, int total) {
        if (is_active_tab(tab_id)) show_message(tr("Indexing %1/%2 pages…").arg(done).arg(total), 0);
    });
    connect(brain, &PersistentBrain::indexing_finished, this, [this](int tab_id, bool success) {
        if (is_active_tab(tab_id))
            show_message(success ? tr("Indexing complete") : tr("Indexing cancelled"), kFinishedMessageMs);
        qCInfo(ui_log()) << "[MainWindow] Indexing finished, success=" << success;
    });
    connect(brain, &PersistentBrain::indexing_error, this, [](int, const QString& message) {
        qCWarning(ui_log()) << "[MainWindow] Indexing error:" << message;
    });
    connect(brain, &PersistentBrain::opened, this, [](int tab_id, const QString& hash) {
        qCInfo(ui_log()).noquote() << "[MainWindow] Persistent cache opened tab" << tab_id << "doc"
                                   << hash.left(12) + QStringLiteral("...");
    });
    connect(brain, &PersistentBrain::open_failed, this, [](int tab_id, const QString& reason) {
        qCWarning(ui_log()) << "[MainWindow] Persistent cache unavailable for tab" << tab_id << ":" << reason;
    });
    // Said once a run: the cache stays off for every document while no key store answers, and that is the
    // user's to mend (start the desktop's keyring); each open saying it again would only bury other news.
    connect(brain, &PersistentBrain::key_store_unreachable, this, [this] {
        if (told_cache_off_ || !status_) return;
        told_cache_off_ = true;
        // Behind a notice still up (an open's note): it is not news of the command the user just gave.
        show_message(tr("No keyring answers (GNOME Keyring or KWallet): the document cache is off, so search "
                        "indexes and page text are not kept between sessions"),
                     kCacheOffMessageMs);
    });
    connect(brain, &PersistentBrain::closed, this,
            [](int tab_id) { qCInfo(ui_log()) << "[MainWindow] Persistent cache closed tab" << tab_id; });
}

bool DocumentCacheHookup::is_active_tab(int tab_id) const {
    return tabs_ && tabs_->active_tab_id() == tab_id;
}

void DocumentCacheHookup::show_message(const QString& text, int timeout_ms) {
    // Indexing is work the user did not ask for: it waits behind a notice the user is reading.
    if (status_) status_->show_background(text, timeout_ms);
}

void DocumentCacheHookup::on_tab_created(int tab_id) {
    const TabState* tab = tabs_ ? tabs_->find_tab(tab_id) : nullptr;
    if (!tab || !tab->viewer) return;
    tab->viewer->set_persistent_brain(brain_.get());
    connect(tab->viewer, &viewer::ViewerWidget::document_state_changed, this,
            &DocumentCacheHookup::on_document_state_changed, Qt::UniqueConnection);
}

void DocumentCacheHookup::adopt_open_tabs() {
    if (!tabs_) return;
    for (int tab_id : tabs_->tab_ids()) {
        on_tab_created(tab_id);
        const TabState* tab = tabs_->find_tab(tab_id);
        if (tab && tab->viewer && tab->viewer->has_document() && tab->bridge) open_cache(tab_id, *tab);
    }
}

void DocumentCacheHookup::open_cache(int tab_id, const TabState& tab) {
    const QString path = tab.bridge->current_path();
    if (path.isEmpty()) return;
    if ((brain_->is_open(tab_id) || brain_->is_opening(tab_id)) && brain_->pdf_path(tab_id) == path) return;
    qCInfo(ui_log()) << "[MainWindow] Opening persistent cache tab" << tab_id << ":" << path;
    startup_trace::mark_once("document cache opened");
    if (!brain_->open_in_background(tab_id, path, tab.bridge.get()))
        qCWarning(ui_log()) << "[MainWindow] Persistent cache unavailable:" << brain_->last_error(tab_id);
}

void DocumentCacheHookup::on_active_tab_changed() {
    viewer::ViewerWidget* active = tabs_ ? tabs_->active_viewer() : nullptr;
    if (active && active->persistent_brain() != brain_.get()) active->set_persistent_brain(brain_.get());
}

void DocumentCacheHookup::on_document_state_changed(bool has_document) {
    if (!tabs_) return;
    viewer::ViewerWidget* active = tabs_->active_viewer();
    const TabState* tab = tabs_->active_tab();
    const int tab_id = active ? active->tab_id() : 0;
    if (!active || tab_id <= 0 || !tab || !tab->bridge) return;
    if (has_document) {
        open_cache(tab_id, *tab);
    } else if (brain_->is_open(tab_id) || brain_->is_opening(tab_id)) {
        qCInfo(ui_log()) << "[MainWindow] Closing persistent cache tab" << tab_id;
        brain_->close(tab_id);
    }
}

void DocumentCacheHookup::on_tab_closed(int tab_id) {
    // Also drops a set-up still running for the tab, whose bridge goes with it.
    brain_->close(tab_id);
}

void DocumentCacheHookup::close_all() {
    qCInfo(ui_log()) << "[MainWindow] Closing persistent cache (all tabs)...";
    brain_->close_all();
}

}  // namespace pelmar::ui::main_window
