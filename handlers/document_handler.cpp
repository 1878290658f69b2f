#include "handlers/document_handler.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>

#include "bridge/bridge_manager.h"
#include "bridge/detail/document_writer.h"
#include "bridge/ipdf_bridge.h"
#include "handlers/command_ids.h"
#include "handlers/handler_support.h"
#include "handlers/payload_keys.h"
#include "handlers/repair_job.h"
#include "handlers/save_job.h"
#include "support/logging/log_categories.h"
#include "support/ui_state/state_manager.h"

namespace pelmar {

namespace {

// The tab named by DOC_OPEN and DOC_SAVE_AS: payload "tab_id" when present, else the Signal's tab.
int named_tab(const Signal& s) {
    if (s.payload.contains(payload_keys::kTabId)) {
        return s.payload.value(payload_keys::kTabId).toInt();
    }
    return static_cast<int>(s.tab);
}

// Highest tab id DOC_SAVE_AS without a tab looks at.
constexpr int kSaveAsTabScanLimit = 100;

}  // namespace

DocumentHandler::DocumentHandler(IPdfBridge* bridge, ui_state::UIStateManager* state, QObject* parent)
    : QObject(parent), bridge_(construction_bridge_or_default(bridge)), state_(state) {
    // A tab that closes while its file is being repaired no longer waits for the copy.
    withdrawal_listener_ = BridgeManager::instance().add_withdrawal_listener([this](int tab, IPdfBridge*) {
        if (repairs_.contains(tab)) let_repair_go(tab, true);
    });
}

DocumentHandler::~DocumentHandler() {
    BridgeManager::instance().remove_withdrawal_listener(withdrawal_listener_);
    // The repairs still running are children: they stop their qpdf and remove its copy as they go.
}

QString DocumentHandler::name() const {
    return QStringLiteral("DocumentHandler");
}

HandlerResult DocumentHandler::on_signal(const Signal& s) {
    if (!bridge_) {
        return error_result(QStringLiteral("No PDF bridge"));
    }
    switch (s.id) {
        case cmd::DOC_OPEN:
            return handle_open(s);
        case cmd::DOC_SAVE:
            return handle_save(s);
        case cmd::DOC_CLOSE:
            return handle_close(s);
        case cmd::DOC_NEW:
            return handle_new(s);
        case cmd::DOC_SAVE_AS:
            return handle_save_as(s);
        default:
            return ok_result();
    }
}

void DocumentHandler::progress(const char* text, int percent) {
    emit open_progress(QCoreApplication::translate("DocumentHandler", text), percent);
}

QString DocumentHandler::save_path_for_tab(int tab) const {
    IPdfBridge* bridge = BridgeManager::instance().get_by_tab(tab);
    if (!bridge || !bridge->is_open()) {
        return {};
    }
    const QString opened = bridge->current_path();
    const auto it = save_targets_.constFind(tab);
    if (it != save_targets_.constEnd() && it->opened_path == opened) {
        return it->save_path;
    }
    // The file holds what the engine refused, not this document: it is kept as it was.
    if (bridge->read_from_repaired_copy()) return {};
    return opened;
}

int DocumentHandler::tab_showing(const QString& absolute_path) const {
    // A tab shows the file it would save to: after Save As that is the new file, not the one first opened.
    QList<int> tabs = BridgeManager::instance().registered_tab_ids();
    std::sort(tabs.begin(), tabs.end());
    for (const int tab : tabs) {
        const QString shown = save_path_for_tab(tab);
        if (tab >= 1 && !shown.isEmpty() && QFileInfo(shown).absoluteFilePath() == absolute_path) {
            return tab;
        }
    }
    return -1;
}

HandlerResult DocumentHandler::handle_open(const Signal& s) {
    const QString path = s.payload.value(payload_keys::kPath).toString();
    if (path.isEmpty()) {
        return finish_failed(QStringLiteral("No path in payload"));
    }
    const QFileInfo info(path);
    const QString absolute = info.absoluteFilePath();
    const int tab = named_tab(s);
    if (tab == 0) {
        return place_in_tab(s, absolute);
    }

    IPdfBridge* bridge = BridgeManager::instance().get_by_tab(tab);
    if (!bridge) {
        qCWarning(handler_log()) << "[OPEN] No bridge registered for tab" << tab << "— cannot open"
                                 << absolute;
        return finish_failed(QStringLiteral("No bridge for tab %1").arg(tab));
    }

    progress(QT_TRANSLATE_NOOP("DocumentHandler", "Checking file…"), 10);
    const QFileInfo file(absolute);
    if (!file.exists() || file.size() == 0) {
        return open_failed_for(tab, absolute, QStringLiteral("file not found"), QStringLiteral("File not found"));
    }

    // This open replaces whatever the tab was waiting for.
    let_repair_go(tab, false);
    const bool had_document = bridge->is_open();
    if (had_document) {
        progress(QT_TRANSLATE_NOOP("DocumentHandler", "Closing previous document…"), 20);
        bridge->close();
    }
    save_targets_.remove(tab);

    progress(QT_TRANSLATE_NOOP("DocumentHandler", "Opening PDF…"), 40);
    bool repairable = false;
    const Status opened = bridge->open_unrepaired(absolute, &repairable);
    if (!opened) {
        qCWarning(handler_log()) << "[OPEN] Bridge open failed for tab" << tab << "path:" << absolute
                                 << opened.reason();
        // The previous document is gone: the tab must not go on describing it.
        if (had_document) {
            reset_tab(tab);
        }
        if (repairable) return start_repair(tab, bridge, absolute, opened.reason());
        return open_failed_for(tab, absolute, opened.reason());
    }
    return finish_open(tab, bridge, absolute);
}

HandlerResult DocumentHandler::start_repair(int tab, IPdfBridge* bridge, const QString& absolute,
                                            const QString& refusal) {
    const QString file_name = QFileInfo(absolute).fileName();
    qCInfo(handler_log()) << "[OPEN] tab" << tab << "— repairing" << absolute << "(" << refusal << ")";
    auto* job = new RepairJob(absolute, this);
    repairs_.insert(tab, job);
    connect(job, &RepairJob::finished, this, [this, job, tab, bridge, absolute, refusal] {
        // A later open of the tab, or its closing, has let the repair go: its copy goes with the job.
        if (repairs_.value(tab) != job) return;
        repairs_.remove(tab);
        job->deleteLater();
        std::unique_ptr<detail::RepairedCopy> copy = job->take_copy();
        if (BridgeManager::instance().get_by_tab(tab) != bridge) {
            qCInfo(handler_log()) << "[OPEN] tab" << tab << "went away while" << absolute << "was repaired";
            return;
        }
        const Status opened = copy ? bridge->open_repaired(absolute, std::move(copy))
                                   : Status(Failure(FailureKind::NotPdf, refusal));
        if (!opened) {
            emit repair_dropped(tab);
            open_failed_for(tab, absolute, refusal);
            return;
        }
        finish_open(tab, bridge, absolute);
    });
    const QString repairing = QCoreApplication::translate("DocumentHandler", "Repairing %1…").arg(file_name);
    emit open_progress(repairing, 50);
    emit open_note(repairing);
    emit repair_started(tab, absolute);
    job->start();
    return ok_result(
        {{payload_keys::kPath, absolute}, {QStringLiteral("tab"), tab}, {QStringLiteral("repairing"), true}});
}

void DocumentHandler::let_repair_go(int tab, bool say) {
    RepairJob* job = repairs_.take(tab);
    if (!job) return;
    qCInfo(handler_log()) << "[OPEN] tab" << tab << "— repair of" << job->path() << "no longer wanted";
    job->cancel();
    job->deleteLater();
    emit repair_dropped(tab);
    if (say) {
        emit open_given_up(QCoreApplication::translate("DocumentHandler", "Opening %1 was cancelled")
                               .arg(QFileInfo(job->path()).fileName()));
    }
}

HandlerResult DocumentHandler::finish_open(int tab, IPdfBridge* bridge, const QString& absolute) {
    progress(QT_TRANSLATE_NOOP("DocumentHandler", "Loading pages…"), 70);
    const int pages = bridge->page_count();
    const QString file_name = QFileInfo(absolute).fileName();
    qCInfo(handler_log()) << "[OPEN] tab" << tab << "opened" << file_name << "pages:" << pages;

    // What the tab read: a save asks before it replaces a file another writer put there since. (A repaired
    // copy has no file to save to until Save As gives it one.)
    stamps_.remember(tab, save_path_for_tab(tab));
    progress(QT_TRANSLATE_NOOP("DocumentHandler", "Setting up view…"), 90);
    if (state_) {
        ui_state::UIStatePatch patch;
        patch.has_document = true;
        patch.file_name = file_name;
        patch.file_path = absolute;
        patch.modified = false;
        patch.current_page = 0;
        patch.page_count = pages;
        patch.zoom_factor = 1.0;
        patch.zoom_label = QStringLiteral("100%");
        patch.can_undo = false;
        patch.can_redo = false;
        state_->update_for_tab(tab, patch);
    }

    progress(QT_TRANSLATE_NOOP("DocumentHandler", "Ready"), 100);
    emit document_opened(absolute, pages, tab);
    emit open_finished(true, {});
    if (bridge->read_from_repaired_copy()) {
        emit open_note(
            QCoreApplication::translate(
                "DocumentHandler",
                "%1 was damaged or locked and has been repaired on opening; saving asks for a new name")
                .arg(file_name));
    }
    return ok_result(
        {{payload_keys::kPath, absolute}, {payload_keys::kPages, pages}, {QStringLiteral("tab"), tab}});
}

HandlerResult DocumentHandler::place_in_tab(const Signal& s, const QString& absolute_path) {
    BridgeManager& bridges = BridgeManager::instance();
    int showing = tab_showing(absolute_path);
    // A file still being repaired has its tab already.
    for (auto it = repairs_.cbegin(); showing < 1 && it != repairs_.cend(); ++it) {
        if (it.value()->path() == absolute_path) showing = it.key();
    }
    if (showing >= 1) {
        qCInfo(handler_log()) << "[DocumentHandler] already open in tab" << showing << "— switch";
        emit switch_to_tab_requested(showing);
        emit open_finished(true, {});
        return ok_result();
    }

    // The registry lists tabs in hash order; the lowest empty tab is reused so the choice is predictable.
    QList<int> tabs = bridges.registered_tab_ids();
    std::sort(tabs.begin(), tabs.end());
    for (const int candidate : tabs) {
        IPdfBridge* bridge = bridges.get_by_tab(candidate);
        // A tab waiting for its repaired copy is not empty.
        if (candidate > 0 && bridge && !bridge->is_open() && !repairs_.contains(candidate)) {
            qCInfo(handler_log()) << "[DocumentHandler] reusing empty tab" << candidate << "for"
                                  << absolute_path;
            Signal retry = s;
            retry.tab = static_cast<TabId>(candidate);
            retry.payload.insert(payload_keys::kTabId, candidate);
            return handle_open(retry);
        }
    }

    qCInfo(handler_log()) << "[DocumentHandler] creating new tab for" << absolute_path;
    emit new_tab_requested_with_file(absolute_path);
    return ok_result();
}

HandlerResult DocumentHandler::handle_save(const Signal& s) {
    const int tab = resolve_command_tab(s, state_);
    IPdfBridge* bridge = BridgeManager::instance().get_by_tab(tab);
    if (!bridge || !bridge->is_open()) {
        qCWarning(handler_log()) << "[SAVE] No bridge: tab=" << tab;
        return error_result(QStringLiteral("No document open"));
    }
    if (saves_.contains(tab)) return refuse_second_save(tab);
    const QString path = save_path_for_tab(tab);
    if (path.isEmpty() && bridge->read_from_repaired_copy()) {
        emit name_needed_to_save(tab);
        return error_result(QStringLiteral("Repaired on opening — save it under a new name"));
    }
    if (path.isEmpty()) {
        return error_result(QStringLiteral("No path — use Save As"));
    }

    if (!has_changes(tab)) {
        // The file already holds the document: rewriting it would only churn its bytes (and a signed file's
        // update would say it was changed when it was not).
        const QString nothing = QCoreApplication::translate("DocumentHandler", "No changes to save");
        emit save_note(nothing);
        return error_result(nothing);
    }

    if (!s.payload.value(payload_keys::kOverwrite).toBool() && stamps_.written_elsewhere(tab, path)) {
        // Someone else's bytes are there now (another program, another tab): replacing them is the user's
        // call, asked from the event loop once this command has answered.
        qCInfo(handler_log()) << "[SAVE] tab" << tab << "—" << path << "was written elsewhere since; asking";
        emit written_elsewhere(tab, path);
        return error_result(QCoreApplication::translate(
                                 "DocumentHandler", "%1 was changed by another program or tab since it was "
                                                    "opened or saved here; nothing was saved")
                                 .arg(QFileInfo(path).fileName()));
    }

    qCInfo(handler_log()) << "[SAVE] Saving:" << path << "tab=" << tab;
    ui_state::UIStatePatch patch;
    patch.modified = false;
    return start_save(tab, bridge, path, PendingSave{"[SAVE]", QStringLiteral("Save failed"), patch, false});
}

HandlerResult DocumentHandler::handle_save_as(const Signal& s) {
    const QString path = s.payload.value(payload_keys::kPath).toString();
    const int named = named_tab(s);
    BridgeManager& bridges = BridgeManager::instance();
    int tab = named;
    IPdfBridge* bridge = nullptr;
    if (named > 0) {
        bridge = bridges.get_by_tab(named);
    } else {
        for (int candidate = 1; candidate <= kSaveAsTabScanLimit; ++candidate) {
            IPdfBridge* b = bridges.get_by_tab(candidate);
            if (b && b->is_open()) {
                tab = candidate;
                bridge = b;
                break;
            }
        }
    }
    if (!bridge || !bridge->is_open()) {
        qCWarning(handler_log()) << "[SAVE-AS] No bridge: tab=" << named;
        return error_result(QStringLiteral("No document open"));
    }
    if (saves_.contains(tab)) return refuse_second_save(tab);

    qCInfo(handler_log()) << "[SAVE-AS] Saving to:" << path;
    ui_state::UIStatePatch patch;
    patch.file_name = QFileInfo(path).fileName();
    patch.file_path = path;
    patch.modified = false;
    return start_save(tab, bridge, path,
                      PendingSave{"[SAVE-AS]", QStringLiteral("Save As failed"), patch, true});
}

bool DocumentHandler::saving(int tab) const {
    return saves_.contains(tab);
}

HandlerResult DocumentHandler::refuse_second_save(int tab) {
    // The save under way writes what the document held when it began; one more over it would only race it.
    const QString name = QFileInfo(saves_.value(tab)->path()).fileName();
    const QString busy = QCoreApplication::translate("DocumentHandler", "%1 is still being saved").arg(name);
    emit save_note(busy);
    return error_result(busy);
}

HandlerResult DocumentHandler::start_save(int tab, IPdfBridge* bridge, const QString& path,
                                          const PendingSave& pending) {
    progress(QT_TRANSLATE_NOOP("DocumentHandler", "Saving PDF…"), 20);
    progress(QT_TRANSLATE_NOOP("DocumentHandler", "Writing file…"), 50);
    // A target that cannot take the file fails at once, before any work starts elsewhere.
    const Status target = detail::check_save_target(path);
    if (!target) {
        qCWarning(handler_log()).noquote() << pending.tag << "FAILED:" << path << target.reason();
        return save_failed_for(tab, path, target.reason(), pending.failure);
    }
    // The file there now is the one the save may replace (another writer's, when the user chose to overwrite
    // it); one put there while the save runs is left alone.
    auto* job = new SaveJob(bridge, path, detail::FileStamp::of(path), this);
    saves_.insert(tab, job);
    // What the tab held when the save began: an edit made while it runs is not in the file, so the tab stays
    // modified; a tab that went on to another document is not told about this one's file.
    const quint64 revision = state_ ? state_->document_revision(tab) : 0;
    const QString opened = bridge->current_path();
    connect(job, &SaveJob::finished, this, [this, job, tab, bridge, revision, opened, pending] {
        if (saves_.value(tab) == job) saves_.remove(tab);
        job->deleteLater();
        // A bridge its tab let go of may be gone: it is not asked anything.
        const bool same_document = job->bridge() == bridge &&
                                   BridgeManager::instance().get_by_tab(tab) == bridge && bridge->is_open() &&
                                   bridge->current_path() == opened;
        const bool untouched = same_document && (!state_ || state_->document_revision(tab) == revision);
        finish_save(tab, bridge, job->path(), job->status(), pending, same_document, untouched);
    });
    emit save_started(
        QCoreApplication::translate("DocumentHandler", "Saving %1…").arg(QFileInfo(path).fileName()), tab);
    job->start();
    return ok_result(
        {{payload_keys::kPath, path}, {QStringLiteral("tab"), tab}, {QStringLiteral("saving"), true}});
}

void DocumentHandler::finish_save(int tab, IPdfBridge* bridge, const QString& path, const Status& written,
                                  const PendingSave& pending, bool same_document, bool untouched) {
    emit save_ended(tab, written.ok());
    if (!written) {
        qCWarning(handler_log()).noquote() << pending.tag << "FAILED:" << path << written.reason();
        save_failed_for(tab, path, written.reason(), pending.failure);
        return;
    }
    progress(QT_TRANSLATE_NOOP("DocumentHandler", "Finalizing…"), 90);
    qCInfo(handler_log()).noquote() << pending.tag << "OK:" << path;
    // The file this tab wrote is the one its next save expects to find there.
    if (same_document) stamps_.remember(tab, path);
    if (state_ && same_document) {
        ui_state::UIStatePatch patch = pending.patch;
        if (!untouched) {
            qCInfo(handler_log()).noquote() << pending.tag << "tab" << tab << "was edited while it was saved";
            patch.modified.reset();
        }
        state_->update_for_tab(tab, patch);
    }
    if (pending.save_as && same_document) {
        // From now on DOC_SAVE of this tab writes to the new file, not over the one first opened.
        save_targets_.insert(tab, SaveTarget{bridge->current_path(), QFileInfo(path).absoluteFilePath()});
        emit document_saved_as(QFileInfo(path).absoluteFilePath(), tab);
    }
    emit document_saved(path);
    progress(QT_TRANSLATE_NOOP("DocumentHandler", "Saved"), 100);
    emit open_finished(true, {});
    if (same_document && bridge->has_signatures()) {
        emit save_note(QCoreApplication::translate(
            "DocumentHandler",
            "Saved as an update: the signatures cover the signed revision, not these changes"));
    }
}

bool DocumentHandler::has_changes(int tab) const {
    if (!state_) return true;
    return tab >= 1 ? state_->state_for_tab(tab).modified : state_->state().modified;
}

HandlerResult DocumentHandler::finish_failed(const QString& error) {
    emit open_finished(false, error);
    return error_result(error);
}

HandlerResult DocumentHandler::open_failed_for(int tab, const QString& path, const QString& reason,
                                               const QString& error) {
    emit open_failed(tab, path, reason);
    return finish_failed(error.isEmpty() ? QStringLiteral("Failed to open: %1 (%2)").arg(path, reason) : error);
}

HandlerResult DocumentHandler::save_failed_for(int tab, const QString& path, const QString& reason,
                                               const QString& failure) {
    emit save_failed(tab, path, reason);
    return finish_failed(failure + QStringLiteral(": ") + reason);
}

void DocumentHandler::reset_tab(int tab) {
    save_targets_.remove(tab);
    stamps_.forget(tab);
    if (state_) {
        if (tab >= 1) {
            state_->reset_document_for_tab(tab);
        } else {
            state_->reset_document();
        }
    }
    emit document_closed(tab);
}

HandlerResult DocumentHandler::handle_close(const Signal& s) {
    const int tab = resolve_command_tab(s, state_);
    IPdfBridge* bridge = BridgeManager::instance().get_by_tab(tab);
    let_repair_go(tab, true);
    if (bridge && bridge->is_open()) {
        bridge->close();
        reset_tab(tab);
    }
    return ok_result();
}

HandlerResult DocumentHandler::handle_new(const Signal& s) {
    const int tab = resolve_command_tab(s, state_);
    IPdfBridge* bridge = BridgeManager::instance().get_by_tab(tab);
    let_repair_go(tab, true);
    if (bridge && bridge->is_open()) {
        bridge->close();
    }
    reset_tab(tab);
    return ok_result();
}

}  // namespace pelmar
