#pragma once

#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "ui/viewer/annotation_view.h"

namespace pelmar {
class PageRemap;
}

namespace pelmar::ui::viewer {

class AnnotationLayer;

// One undoable edit of the viewer's annotation layer.
class AnnotationCommand {
public:
    virtual ~AnnotationCommand() = default;
    virtual void undo(AnnotationLayer& layer) = 0;
    virtual void redo(AnnotationLayer& layer) = 0;
    virtual QString description() const = 0;
    // Follows a change of the page list: the pages the command acts on take their new indices. False when one
    // of them was deleted, or when the command cannot tell its pages: it must then never run again.
    virtual bool remap_pages(const PageRemap& remap);
    // False when its last redo changed nothing (the document refused it): such a step is not recorded.
    virtual bool took_effect() const { return true; }
};

// An annotation added to the layer ("Add <type>"). Keeps its view with selection and hover cleared.
class AddCommand : public AnnotationCommand {
public:
    explicit AddCommand(AnnotationView view);
    void undo(AnnotationLayer& layer) override;
    void redo(AnnotationLayer& layer) override;
    QString description() const override;
    bool remap_pages(const PageRemap& remap) override;
    const AnnotationView& view() const { return view_; }

private:
    AnnotationView view_;
};

// An annotation deleted from the layer ("Delete <type>"). Keeps its view with selection and hover cleared, so
// an undone deletion comes back unselected.
class DeleteCommand : public AnnotationCommand {
public:
    explicit DeleteCommand(AnnotationView view);
    void undo(AnnotationLayer& layer) override;
    void redo(AnnotationLayer& layer) override;
    QString description() const override;
    bool remap_pages(const PageRemap& remap) override;
    const AnnotationView& view() const { return view_; }

private:
    AnnotationView view_;
};

// Several commands as one undoable step ("<description>"): redo runs them in order, undo in reverse order.
class GroupCommand : public AnnotationCommand {
public:
    GroupCommand(QString description, std::vector<std::unique_ptr<AnnotationCommand>> commands);
    void undo(AnnotationLayer& layer) override;
    void redo(AnnotationLayer& layer) override;
    QString description() const override { return description_; }
    bool remap_pages(const PageRemap& remap) override;
    // True when one of its commands took effect.
    bool took_effect() const override;
    int size() const { return int(commands_.size()); }

private:
    QString description_;
    std::vector<std::unique_ptr<AnnotationCommand>> commands_;
};

// The viewer's own undo and redo stacks of annotation edits, at most kMaxUndo undo steps (the oldest goes
// first). Each command is owned by exactly one stack. The viewer empties the history whenever a document is
// opened or closed, so no step can replay a view onto another document. GUI thread only.
class AnnotationHistory {
public:
    static constexpr int kMaxUndo = 100;

    // Applies the command (redo), records it and destroys every undone command. A command that took no effect
    // (took_effect) is destroyed instead and both stacks stay as they were: false then. Null changes nothing.
    bool push(std::unique_ptr<AnnotationCommand> command, AnnotationLayer& layer);
    // Undoes the newest command; false when there is none.
    bool undo(AnnotationLayer& layer);
    // Redoes the newest undone command; false when there is none.
    bool redo(AnnotationLayer& layer);
    // Undoes the newest command and destroys it instead of keeping it for redo (an edit that turned out to
    // be nothing, such as a note closed without text); false when there is none.
    bool undo_and_forget(AnnotationLayer& layer);
    // The newest command, or null.
    const AnnotationCommand* newest() const { return undo_.empty() ? nullptr : undo_.back().get(); }
    bool can_undo() const { return !undo_.empty(); }
    bool can_redo() const { return !redo_.empty(); }
    int undo_count() const { return int(undo_.size()); }
    int redo_count() const { return int(redo_.size()); }
    // Destroys every command of both stacks.
    void clear();
    // Follows a change of the page list: every step acts on its annotations' new pages from now on. A step
    // with an annotation on a deleted page stays in its place but can no longer run: undoing (or redoing) it
    // changes nothing and drops it, and undo_refusal (redo_refusal) says why beforehand.
    void remap_pages(const PageRemap& remap);
    // Why the step Undo (Redo) would take next cannot run; empty when it can, or when there is none.
    QString undo_refusal() const;
    QString redo_refusal() const;
    // `changed` runs after every call that may have changed what can_undo, can_redo or a refusal answer (so
    // an Undo entry can follow them); empty to stop.
    void set_on_change(std::function<void()> changed) { changed_ = std::move(changed); }

private:
    void tell_change() const {
        if (changed_) changed_();
    }

    std::function<void()> changed_;
    std::deque<std::unique_ptr<AnnotationCommand>> undo_;
    std::deque<std::unique_ptr<AnnotationCommand>> redo_;
};

}  // namespace pelmar::ui::viewer
