#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include "bridge/result.h"
#include "bus/handler.h"
#include "handlers/tab_file_stamps.h"
#include "support/ui_state/view_state.h"

namespace pelmar {

class IPdfBridge;
class RepairJob;
class SaveJob;

namespace ui_state {
class UIStateManager;
}  // namespace ui_state

// Handler "document": opens PDF files into tabs, saves a tab's document to its file or under a new path,
// closes a tab's document and empties a tab. Every way of opening a file ends in DOC_OPEN here. It works
// through the bridge registered for the command's tab, publishes the tab's UI state and reports progress and
// outcomes as Qt signals (the tab argument lets each tab's wiring ignore other tabs).
//
// DOC_OPEN without a tab places the file: the tab already showing it is brought forward, else an empty tab is
// reused, else new_tab_requested_with_file asks the tab host for a tab, which answers with DOC_OPEN for it.
//
// After DOC_SAVE_AS, later DOC_SAVE of that tab writes to the new file (the handler remembers the save target
// per tab, as long as the tab's bridge still holds the document it was recorded for). Writing itself is the
// bridge's: it never leaves a partly written file over an existing one, and a document with signatures is
// written as an update that keeps the signed revisions (save_note then says the signatures do not cover the
// new changes). DOC_SAVE of a tab without changes writes nothing and says so through save_note. A failed open
// or save names the bridge's reason in the error text, both in the result and in open_finished.
//
// DOC_SAVE and DOC_SAVE_AS write on a worker (SaveJob): the command answers at once ("saving" true) once the
// target was found able to take a file (a target that cannot fails the command at once), save_started
// says so, and the outcome follows from the event loop: save_ended, then what a save answered before
// (document_saved and open_finished(true, ...), or open_finished(false, error) with the tab left modified). A
// tab edited while its save ran stays modified (the file holds the document as it was when the save began).
// While a tab's save runs another DOC_SAVE or DOC_SAVE_AS of it is refused and said through save_note.
// DOC_SAVE never replaces what another writer put at the path: when the file there is no longer the one the tab
// read or last wrote (TabFileStamps), nothing is written and written_elsewhere asks the window what to do;
// DOC_SAVE with payload "overwrite" true then replaces it. A failed save also emits save_failed, a failed open
// open_failed, for the notice the user must see.
//
// A file the engine refuses but qpdf may read is repaired on a worker: DOC_OPEN answers at once
// ("repairing"), and document_opened and open_finished follow when the copy is ready (or open_finished(false,
// ...) when there is none). A later open or close of the tab lets the repair go.
//
// GUI thread only, inside the router's synchronous dispatch; signal receivers run inside the command, but for
// the end of a repaired open and of a save, which come from the event loop.
class DocumentHandler : public QObject, public IHandler {
    Q_OBJECT
public:
    // Neither pointer is owned. A null bridge is replaced by the default bridge registered as "pdfium"; when
    // there is none, every command fails with "No PDF bridge". A null store leaves the UI state untouched.
    DocumentHandler(IPdfBridge* bridge, ui_state::UIStateManager* state, QObject* parent = nullptr);
    ~DocumentHandler() override;

    // "DocumentHandler" (the class name, not the registration key).
    QString name() const override;
    // DOC_OPEN, DOC_SAVE, DOC_CLOSE, DOC_NEW, DOC_SAVE_AS; any other id answers ok with no effect.
    HandlerResult on_signal(const Signal& s) override;

    // Where DOC_SAVE of `tab` would write now: the Save As target when one was recorded for the tab's current
    // document, else the path the document was opened from; empty without a document, and for a document read
    // from a repaired copy until Save As gives it a file of its own.
    QString save_path_for_tab(int tab) const;
    // A save of `tab` is under way (save_ended has not come yet).
    bool saving(int tab) const;

signals:
    void document_opened(const QString& path, int pages, int tab_id);
    void document_saved(const QString& path);
    // Save As wrote the tab's document to `path`: the tab stands for that file from now on.
    void document_saved_as(const QString& path, int tab_id);
    void document_closed(int tab_id);
    void switch_to_tab_requested(int tab_id);
    void new_tab_requested_with_file(const QString& path);
    // Progress texts are translatable in the context "DocumentHandler".
    void open_progress(const QString& message, int percent);
    // End of an open, a save or a save as; `error` is the failed command's error text, reason included
    // ("Failed to open: <path> (password-protected)"), and empty on success.
    void open_finished(bool success, const QString& error);
    // What the user should know about a save beyond its success: nothing was written as nothing changed, or
    // the signatures of the file do not cover the changes just saved. Translatable, context
    // "DocumentHandler".
    void save_note(const QString& text);
    // What the user should know about an open beyond its success: the file was opened from a repaired copy
    // (the engine refused it; qpdf read it). Translatable, context "DocumentHandler".
    void open_note(const QString& text);
    // DOC_SAVE of `tab` has no file to write: its document was read from a repaired copy and has not been
    // saved under a name of its own yet, so the window asks for one (Save As). The file first opened is never
    // written over.
    void name_needed_to_save(int tab_id);
    // An open that was waiting for its repaired copy was let go (its tab closed, or was emptied): `text` says
    // so. Translatable, context "DocumentHandler".
    void open_given_up(const QString& text);
    // `tab_id` waits for a repaired copy of `path`: the tab stands for that file while it waits.
    void repair_started(int tab_id, const QString& path);
    // The repair `tab_id` waited for failed or was let go: the tab stands for no file unless a document
    // opened.
    void repair_dropped(int tab_id);

    // DOC_SAVE of `tab_id` wrote nothing: the file at `path` was changed by another writer since the tab read
    // or last wrote it. The window asks whether to overwrite it, save under another name, or leave it.
    void written_elsewhere(int tab_id, const QString& path);
    // A save of `tab_id` to `path` failed for `reason` (the bridge's or the target's words); the tab keeps its
    // changes. Emitted before open_finished(false, ...).
    void save_failed(int tab_id, const QString& path, const QString& reason);
    // Opening `path` into `tab_id` failed for `reason` ("file not found", "password-protected" ...): the tab
    // holds no document. Emitted before open_finished(false, ...).
    void open_failed(int tab_id, const QString& path, const QString& reason);

    // A save of `tab_id` began on a worker; `text` says so ("Saving <name>…"). Translatable, context
    // "DocumentHandler".
    void save_started(const QString& text, int tab_id);
    // The save of `tab_id` ended, before the signals that tell its outcome.
    void save_ended(int tab_id, bool saved);

public:
    // `tab` waits for a repaired copy of its file: it stands for that file though no document is open yet.
    bool is_repairing(int tab) const { return repairs_.contains(tab); }

private:
    HandlerResult handle_open(const Signal& s);
    // The end of an open whose file the bridge holds now: the tab's state, then the closing signals.
    HandlerResult finish_open(int tab, IPdfBridge* bridge, const QString& absolute);
    // The engine refused `absolute` in a way qpdf may read past: its copy is made on a worker (RepairJob) and
    // opened in `tab` when it is ready, the open failing then with `refusal` when there is none. Meanwhile
    // the status bar says the file is being repaired, and the command answers ok with "repairing" true.
    HandlerResult start_repair(int tab, IPdfBridge* bridge, const QString& absolute, const QString& refusal);
    // The repair `tab` waits for, if any, is not wanted any more (the tab opens something else, or is closed
    // or emptied); `say` emits open_given_up.
    void let_repair_go(int tab, bool say);
    HandlerResult handle_save(const Signal& s);
    HandlerResult handle_save_as(const Signal& s);
    // What save and save as differ in: the log tag, the start of the error text (the bridge's reason
    // follows), the tab's state once saved, and whether the tab stands for the new file from then on.
    struct PendingSave {
        const char* tag;
        QString failure;
        ui_state::UIStatePatch patch;
        bool save_as;
    };
    // The steps save and save as share: progress, the target's check, then the bridge's write on a worker.
    HandlerResult start_save(int tab, IPdfBridge* bridge, const QString& path, const PendingSave& pending);
    // The end of a save, on the GUI thread: the tab's state (only while it still holds the document saved,
    // and `untouched` since) and the closing signals.
    void finish_save(int tab, IPdfBridge* bridge, const QString& path, const Status& written,
                     const PendingSave& pending, bool same_document, bool untouched);
    // The answer to a save of a tab whose save is still under way.
    HandlerResult refuse_second_save(int tab);
    HandlerResult handle_close(const Signal& s);
    HandlerResult handle_new(const Signal& s);

    // The lowest tab whose document would be saved to `absolute_path`; -1 when none.
    int tab_showing(const QString& absolute_path) const;
    // Steps of DOC_OPEN without a tab: switch, reuse an empty tab, or ask for a new one.
    HandlerResult place_in_tab(const Signal& s, const QString& absolute_path);
    // Empties the tab's UI state and announces document_closed: used by close, new and a failed re-open.
    void reset_tab(int tab);
    void progress(const char* text, int percent);
    // The tab's document has changes not yet written (the tab's "modified" flag); true without a store.
    bool has_changes(int tab) const;
    // Emits open_finished(false, error) and answers the command with `error`.
    HandlerResult finish_failed(const QString& error);
    // open_failed, then finish_failed with "Failed to open: <path> (<reason>)" (or `error` when given).
    HandlerResult open_failed_for(int tab, const QString& path, const QString& reason,
                                  const QString& error = {});
    // save_failed, then finish_failed with "<failure>: <reason>".
    HandlerResult save_failed_for(int tab, const QString& path, const QString& reason, const QString& failure);

    // A Save As target, valid while the tab's bridge still reports `opened_path` as its current path.
    struct SaveTarget {
        QString opened_path;
        QString save_path;
    };

    IPdfBridge* bridge_;
    ui_state::UIStateManager* state_;
    QHash<int, SaveTarget> save_targets_;
    // The file each tab read or last wrote, so that a save notices another writer.
    TabFileStamps stamps_;
    // The repairs tabs wait for (children of the handler: going, they stop their qpdf and remove its copy).
    QHash<int, RepairJob*> repairs_;
    // The saves under way, by tab (children of the handler: going, they wait for their write to end).
    QHash<int, SaveJob*> saves_;
    int withdrawal_listener_ = 0;
};

}  // namespace pelmar
