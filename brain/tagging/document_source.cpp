#include "brain/tagging/document_source.h"

#include "bridge/bridge_lease.h"
#include "bridge/bridge_manager.h"
#include "bridge/ipdf_bridge.h"
#include "bridge/pdfium/engine.h"
#include "support/logging/log_categories.h"
#include "support/ui_state/state_manager.h"

#include <QFileInfo>
#include <QTemporaryDir>

namespace pelmar::brain::tagging {

namespace {

// The tab whose bridge this is; 0 when no tab shows it.
int tab_of(const IPdfBridge* bridge) {
    const BridgeManager& bridges = BridgeManager::instance();
    for (int tab : bridges.registered_tab_ids())
        if (tab > 0 && bridges.get_by_tab(tab) == bridge) return tab;
    return 0;
}

}  // namespace

DocumentFile DocumentSource::file_for(IPdfBridge* bridge) const {
    DocumentFile out;
    if (!bridge || !bridge->is_open()) {
        out.error = QStringLiteral("no document is open");
        return out;
    }
    out.path = bridge->current_path();
    const int tab = state_ ? tab_of(bridge) : 0;
    if (tab <= 0) return out;
    const ui_state::UIState& state = state_->state_for_tab(tab);
    if (!state.modified) {
        // After Save As the document is the file it was saved to, not the one first opened.
        if (!state.file_path.isEmpty() && QFileInfo(state.file_path).isFile())
            out.path = QFileInfo(state.file_path).absoluteFilePath();
        return out;
    }
    // Pages inserted, deleted, moved or duplicated and not yet saved: the run reads the document as it is.
    out.path.clear();
    auto folder = std::make_shared<QTemporaryDir>();
    if (!folder->isValid()) {
        out.error = QStringLiteral("cannot make a temporary folder for the edited document");
        return out;
    }
    out.path = folder->filePath(QStringLiteral("document.pdf"));
    out.folder = std::move(folder);
    out.copy_from = std::make_shared<BridgeLease>(bridge);
    return out;
}

QString DocumentSource::write_copy(const DocumentFile& file) {
    if (!file.copy_from) return {};
    // The page on screen and its neighbours get the engine first; the copy waits between their renders.
    const engine::EngineUseScope use(engine::EngineUse::Background);
    const LeasedBridge leased(*file.copy_from);
    if (!leased.bridge()) return QStringLiteral("the document was closed");
    const Status written = leased.bridge()->save_document(file.path);
    if (written) return {};
    qCWarning(ui_log()) << "[DocumentSource] copy of the edited document failed:" << written.reason();
    return QStringLiteral("cannot read the edited document: %1").arg(written.reason());
}

}  // namespace pelmar::brain::tagging
