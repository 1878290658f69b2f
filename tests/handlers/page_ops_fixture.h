#pragma once

#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QVariantMap>

#include "support/ui_state/state_manager.h"
#include "bus/signal.h"
#include "tests/bridge/qpdf_json.h"
#include "tests/handlers/tab_fixture.h"

namespace pelmar::test {

// A command as the router would deliver it.
inline Signal command(CommandId id, const QVariantMap& payload = {}, TabId tab = 0) {
    return Signal{id, tab, QStringLiteral("Menu"), payload};
}

// Makes `tab` the store's active tab showing page `current` of `count`, not modified.
inline void show_tab(ui_state::UIStateManager& state, int tab, int count, int current) {
    state.create_tab_state(tab);
    state.set_active_tab(tab);
    ui_state::UIStatePatch patch;
    patch.has_document = true;
    patch.page_count = count;
    patch.current_page = current;
    patch.modified = false;
    state.update_for_tab(tab, patch);
}

// Saves the bridge's document into `dir` and reads the file back with qpdf.
inline QpdfJson saved_json(PdfiumBridge& bridge, const QTemporaryDir& dir,
                           const QString& name = "saved.pdf") {
    const QString path = dir.filePath(name);
    if (!bridge.save(path)) {
        return QpdfJson(dir.filePath("missing.pdf"));
    }
    // The clean-up after a save (the engine's drawing marks, annotations deleted but kept for an undo) runs
    // beside the caller: the file is as saved once it holds no key of ours.
    for (int waited = 0; waited < 30000; waited += 50) {
        QFile file(path);
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        if (!bytes.contains("/Pelmar") && !bytes.contains("/PDFIUM_HasGeneratedAP")) break;
        QThread::msleep(50);
    }
    return QpdfJson(path);
}

}  // namespace pelmar::test
