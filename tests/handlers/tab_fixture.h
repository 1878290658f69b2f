#pragma once

#include <QString>
#include <QTest>

#include <memory>

#include "bridge/bridge_manager.h"
#include "bridge/pdfium_bridge.h"
#include "handlers/document_handler.h"

namespace pelmar::test {

// A tab's bridge registered in the BridgeManager for the lifetime of the object: the stand-in for a tab that
// the tab manager would have made. Optionally opens a document right away.
class RegisteredTab {
public:
    // `bridge` replaces the plain PdfiumBridge, for tests that need a bridge with changed behaviour.
    explicit RegisteredTab(int tab, const QString& pdf = {}, std::unique_ptr<PdfiumBridge> bridge = nullptr)
        : tab_(tab), bridge_(bridge ? std::move(bridge) : std::make_unique<PdfiumBridge>()) {
        BridgeManager::instance().register_bridge(bridge_.get(), tab_);
        if (!pdf.isEmpty()) {
            opened_ = bridge_->open(pdf);
        }
    }
    ~RegisteredTab() { BridgeManager::instance().unregister_bridge(tab_); }
    RegisteredTab(const RegisteredTab&) = delete;
    RegisteredTab& operator=(const RegisteredTab&) = delete;

    int id() const { return tab_; }
    PdfiumBridge& bridge() { return *bridge_; }
    // Whether the document given at construction opened.
    bool opened() const { return opened_; }

private:
    int tab_;
    std::unique_ptr<PdfiumBridge> bridge_;
    bool opened_ = false;
};

// Saves write on a worker and end from the event loop: waits (the loop turning) until no save of `tab` is
// under way in `documents`. False when one still runs after `timeout_ms`.
inline bool wait_for_save(const DocumentHandler& documents, int tab, int timeout_ms = 60000) {
    return QTest::qWaitFor([&] { return !documents.saving(tab); }, timeout_ms);
}

}  // namespace pelmar::test
