#include "brain/tagging/document_source.h"

#include "bridge/bridge_manager.h"
#include "bridge/ipdf_bridge.h"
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
    const QString copy = folder->filePath(QStringLiteral("document.pdf"));
    const Status written = bridge->save_document(copy);
    if (!written) {
        qCWarning(ui_log()) << "[DocumentSource] copy of the edited document failed:" << written.reason();
        out.error = QStringLiteral("cannot read the edited document: %1").arg(written.reason());
        return out;
    }
    out.path = copy;
    out.folder = std::move(folder);
    return out;
}

}  // namespace pelmar::brain::tagging
