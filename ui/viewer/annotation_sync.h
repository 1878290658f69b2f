#pragma once

#include <QList>
#include <QVariantMap>

#include <memory>

#include "bus/signal.h"

#include "bridge/records.h"
#include "ui/viewer/annotation_history.h"

namespace pelmar::ui::viewer {

class ViewerHooks;

// Writes the viewer's own annotation edits into the document through the annotation command interface
// (PDF_ANNOT_CREATE, PDF_ANNOT_GET_BY_ID, PDF_ANNOT_UPDATE, PDF_ANNOT_DELETE), so that a save keeps them.
// Every call names the document's annotation by the id the view carries (AnnotationView::document_ids), so it
// acts on the very annotation the user picked, whatever else lies at the same place. Each call answers
// whether the document took the change. A text markup view with one rectangle per line stands for one
// document annotation per line, and each call acts on every line. Commands name the viewer's own tab
// ("tab_id"), so an edit lands in the document the viewer shows even when another tab is active. GUI thread
// only (synchronous dispatch); the hooks must outlive the object.
class AnnotationSync {
public:
    explicit AnnotationSync(const ViewerHooks& hooks) : hooks_(hooks) {}

    // Adds the view as a new annotation: the document's own records of it when `records` holds them (taken
    // by remove, so every key comes back as it was), else from the view (type, rectangle, colour, opacity,
    // contents, style). The view takes the ids the document answers (-1 for what it refused); a refusal is
    // said in the status bar.
    bool create(AnnotationView& view, const QList<Annotation>& records = {}) const;
    // Gives the annotation that `before` describes the rectangle, colour and opacity of `after`; `undoing`
    // says it gives back what a step of the history changed.
    bool update(const AnnotationView& before, const AnnotationView& after, bool undoing = false) const;
    // Removes the annotation that the view describes; `taken` receives what the document held of it.
    bool remove(const AnnotationView& view, QList<Annotation>* taken = nullptr) const;
    // What the document holds of the annotation the view describes (one record per line of a text markup);
    // empty when it holds none.
    QList<Annotation> records(const AnnotationView& view) const;
    // Says in the status bar why an edit did not reach the document.
    void report(const QString& text) const;

private:
    // The id the document answers for what it wrote; -1 for a refusal.
    int create_one(const AnnotationView& view) const;
    int restore_one(const AnnotationView& view, const Annotation& record) const;
    bool update_one(const AnnotationView& before, const AnnotationView& after, bool undoing) const;
    bool remove_one(const AnnotationView& view, QList<Annotation>* taken) const;
    HandlerResult issue(CommandId id, QVariantMap payload) const;

    const ViewerHooks& hooks_;
};

// An addition to the viewer's layer that the document follows. `written` says whether the annotation is
// already in the document (reported by a handler) or must be created there on the first redo (a duplicate).
// When the layer already holds the id or the document refuses the creation, the addition did not happen: the
// command changes nothing, and undoing it removes nothing.
class SyncedAddCommand : public AnnotationCommand {
public:
    // `records`: what the document is to hold for an addition not yet written (a duplicate's copied
    // records); empty: written from the view.
    SyncedAddCommand(AnnotationView view, const AnnotationSync* sync, bool written,
                     QList<Annotation> records = {});
    void undo(AnnotationLayer& layer) override;
    void redo(AnnotationLayer& layer) override;
    QString description() const override;
    bool remap_pages(const PageRemap& remap) override;
    bool took_effect() const override { return applied_; }
    bool applied() const { return applied_; }
    const AnnotationView& view() const { return view_; }

private:
    AnnotationView view_;
    const AnnotationSync* sync_;
    bool in_document_;
    bool applied_ = false;
    QList<Annotation> records_;  // what the document held when the undo took it out
};

// A deletion from the viewer's layer that the document follows; undo puts the annotation back in both.
// `done` says the deletion already happened in both (the eraser removes as it goes): the first redo only
// records it.
class SyncedDeleteCommand : public AnnotationCommand {
public:
    SyncedDeleteCommand(AnnotationView view, const AnnotationSync* sync, bool done = false);
    void undo(AnnotationLayer& layer) override;
    void redo(AnnotationLayer& layer) override;
    QString description() const override;
    bool remap_pages(const PageRemap& remap) override;
    bool took_effect() const override { return applied_; }

private:
    AnnotationView view_;
    const AnnotationSync* sync_;
    bool done_ = false;
    bool applied_ = false;
    QList<Annotation> records_;  // what the document held when the deletion took it out
};

// A move or resize of annotations that the document follows: redo gives each its `after` place, undo its
// `before` place, in the view and the document. `done` says the edit already happened in both (a drag
// writes when it ends): the first redo only records it.
class SyncedUpdateCommand : public AnnotationCommand {
public:
    SyncedUpdateCommand(QString description, QList<std::pair<AnnotationView, AnnotationView>> changes,
                        const AnnotationSync* sync, bool done);
    void undo(AnnotationLayer& layer) override;
    void redo(AnnotationLayer& layer) override;
    QString description() const override { return description_; }
    bool remap_pages(const PageRemap& remap) override;
    // False when the document refused every change of the last redo (such a step is not recorded).
    bool took_effect() const override { return applied_; }

private:
    void apply(AnnotationLayer& layer, bool forward);

    QString description_;
    QList<std::pair<AnnotationView, AnnotationView>> changes_;  // (before, after)
    const AnnotationSync* sync_;
    bool done_;
    bool applied_ = true;
};

}  // namespace pelmar::ui::viewer
