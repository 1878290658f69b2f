#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <map>
#include <memory>

namespace pelmar {

class CommandRouter;
class DocumentHandler;
class IPdfBridge;

namespace ui_state {
class UIStateManager;
}

// A minimal tab host for document-handler tests that need no window: a document opened without a tab (the
// command line, the single-instance channel) still lands in a tab. It answers the document handler the
// way the tab manager does: new_tab_requested_with_file makes a tab (its own PdfiumBridge registered under a
// new tab id, ids from 1, never reused; a UI state for it, made active) and issues DOC_OPEN for it with
// source "TabManager"; switch_to_tab_requested makes that tab active.
//
// Owns the bridges of its tabs and withdraws them from the BridgeManager before deleting them. GUI thread
// only.
class StandInTabHost : public QObject {
    Q_OBJECT
public:
    // None of the pointers is owned; all must outlive this object.
    StandInTabHost(DocumentHandler* documents, CommandRouter* router, ui_state::UIStateManager* state,
                   QObject* parent = nullptr);
    ~StandInTabHost() override;

    // Makes an empty tab (bridge registered, UI state created) and returns its id.
    int add_tab();
    // The ids of the tabs made so far, ascending.
    QList<int> tab_ids() const;

private slots:
    void open_in_new_tab(const QString& path);
    void show_tab(int tab);

private:
    CommandRouter* router_;
    ui_state::UIStateManager* state_;
    std::map<int, std::unique_ptr<IPdfBridge>> bridges_;
    int next_tab_ = 1;
};

}  // namespace pelmar
