/*
 * Runs, records and replays annotation edits as command objects that move between two stacks. A
 * push runs the command's redo first and keeps the object only if it took effect; undo and redo
 * then pass the same object from the back of one deque to the back of the other, so the newest
 * step is at the back. When the page list changes, commands get their new page indices, and one
 * that lost a page is swapped for an inert placeholder, which undo and redo recognise by its
 * dynamic type and discard.
 */
#include "ui/viewer/annotation_history.h"

#include <QCoreApplication>
#include <QDebug>

#include "handlers/page_remap.h"
#include "ui/viewer/annotation_layer.h"

namespace pelmar::ui::viewer {

namespace {

// The layer tracks selection and hover by id but stores these flags as given, so a replayed view
// with an old flag would be painted as selected without being the layer's selected one.
AnnotationView without_flags(AnnotationView view) {
    view.selected = false;
    view.hovered = false;
    return view;
}

// A step whose page the user deleted: it keeps its place and its name in the history, runs nothing, and
// answers why.
class LostPageStep : public AnnotationCommand {
public:
    explicit LostPageStep(QString description) : description_(std::move(description)) {}
    void undo(AnnotationLayer&) override {}
    void redo(AnnotationLayer&) override {}
    QString description() const override { return description_; }
    // True keeps remap_stack from wrapping the placeholder again at the next page change.
    bool remap_pages(const PageRemap&) override { return true; }

private:
    QString description_;
};

// Looks only at the step that would run next; a placeholder deeper down shows up once the steps
// above it are gone.
bool lost(const std::deque<std::unique_ptr<AnnotationCommand>>& stack) {
    return !stack.empty() && dynamic_cast<const LostPageStep*>(stack.back().get());
}

QString refusal(const std::deque<std::unique_ptr<AnnotationCommand>>& stack, const char* text) {
    if (!lost(stack)) return {};
    // The literals are marked with QT_TRANSLATE_NOOP where they are passed in, and the context
    // named there must match this one for the lookup to work.
    return QCoreApplication::translate("AnnotationHistory", text).arg(stack.back()->description());
}

void remap_stack(std::deque<std::unique_ptr<AnnotationCommand>>& stack, const PageRemap& remap) {
    // Replacing in place keeps the length and order of the stack. The description is read before
    // the assignment destroys the old command.
    for (std::unique_ptr<AnnotationCommand>& command : stack)
        if (!command->remap_pages(remap)) command = std::make_unique<LostPageStep>(command->description());
}

}  // namespace

bool AnnotationCommand::remap_pages(const PageRemap&) {
    // A command that does not override this is treated as lost, rather than run against outdated
    // page indices.
    return false;
}

bool AddCommand::remap_pages(const PageRemap& remap) {
    // A negative index means the page is gone. It is stored all the same, so the command must not
    // run after a false result.
    view_.page = remap.map(view_.page);
    return view_.page >= 0;
}

bool DeleteCommand::remap_pages(const PageRemap& remap) {
    view_.page = remap.map(view_.page);
    return view_.page >= 0;
}

bool GroupCommand::remap_pages(const PageRemap& remap) {
    bool all = true;
    // The call stands before `&& all` so that each command is remapped even after an earlier one
    // failed; one lost page makes the whole group lost, so it is never half undone.
    for (auto& command : commands_) all = command->remap_pages(remap) && all;
    return all;
}

AddCommand::AddCommand(AnnotationView view) : view_(without_flags(std::move(view))) {}

void AddCommand::undo(AnnotationLayer& layer) {
    layer.remove(view_.id);
}

void AddCommand::redo(AnnotationLayer& layer) {
    layer.add(view_);
}

QString AddCommand::description() const {
    return QStringLiteral("Add %1").arg(view_.type);
}

DeleteCommand::DeleteCommand(AnnotationView view) : view_(without_flags(std::move(view))) {}

void DeleteCommand::undo(AnnotationLayer& layer) {
    // The view joins the end of its page's list, not its former place, so it is painted after
    // others of its kind.
    layer.add(view_);
}

void DeleteCommand::redo(AnnotationLayer& layer) {
    layer.remove(view_.id);
}

QString DeleteCommand::description() const {
    return QStringLiteral("Delete %1").arg(view_.type);
}

GroupCommand::GroupCommand(QString description, std::vector<std::unique_ptr<AnnotationCommand>> commands)
    : description_(std::move(description)), commands_(std::move(commands)) {}

void GroupCommand::redo(AnnotationLayer& layer) {
    for (auto& command : commands_) command->redo(layer);
}

bool GroupCommand::took_effect() const {
    // An empty group took no effect, so push does not record it.
    for (const auto& command : commands_)
        if (command->took_effect()) return true;
    return false;
}

void GroupCommand::undo(AnnotationLayer& layer) {
    // Later commands can depend on earlier ones. For a group that deletes id 5 and adds a new id
    // 5, undo must remove the new view first, because the layer ignores an add whose id is
    // present.
    for (auto it = commands_.rbegin(); it != commands_.rend(); ++it) (*it)->undo(layer);
}

bool AnnotationHistory::push(std::unique_ptr<AnnotationCommand> command, AnnotationLayer& layer) {
    if (!command) return false;
    command->redo(layer);
    // Read now, since `command` is moved away before the last log line.
    const QString description = command->description();
    if (!command->took_effect()) {
        // An edit the document refused changed nothing: an undo step for it would undo nothing.
        qInfo().noquote() << "[AnnotationHistory] Not recorded, it changed nothing:" << description;
        return false;
    }
    // The 101st step pushes the oldest one out at the front.
    undo_.push_back(std::move(command));
    redo_.clear();
    while (int(undo_.size()) > kMaxUndo) undo_.pop_front();
    qInfo().noquote() << "[AnnotationHistory] Pushed:" << description;
    tell_change();
    return true;
}

bool AnnotationHistory::undo(AnnotationLayer& layer) {
    if (undo_.empty()) {
        qInfo() << "[AnnotationHistory] Nothing to undo";
        return false;
    }
    // The step is used up without touching the layer, so the next call reaches the one below it.
    if (lost(undo_)) {
        qInfo().noquote() << "[AnnotationHistory] Dropped, its page was deleted:" << undo_.back()->description();
        undo_.pop_back();
        tell_change();
        return false;
    }
    std::unique_ptr<AnnotationCommand> command = std::move(undo_.back());
    undo_.pop_back();
    command->undo(layer);
    redo_.push_back(std::move(command));
    qInfo() << "[AnnotationHistory] Undo";
    tell_change();
    return true;
}

bool AnnotationHistory::undo_and_forget(AnnotationLayer& layer) {
    if (undo_.empty()) return false;
    std::unique_ptr<AnnotationCommand> command = std::move(undo_.back());
    undo_.pop_back();
    // A placeholder needs no check here: its undo does nothing, and it is simply dropped.
    command->undo(layer);
    tell_change();
    return true;
}

bool AnnotationHistory::redo(AnnotationLayer& layer) {
    if (redo_.empty()) {
        qInfo() << "[AnnotationHistory] Nothing to redo";
        return false;
    }
    if (lost(redo_)) {
        qInfo().noquote() << "[AnnotationHistory] Dropped, its page was deleted:" << redo_.back()->description();
        redo_.pop_back();
        tell_change();
        return false;
    }
    std::unique_ptr<AnnotationCommand> command = std::move(redo_.back());
    redo_.pop_back();
    command->redo(layer);
    // No trimming is needed: undo and redo only shift steps, so both stacks together never hold
    // more than push left.
    undo_.push_back(std::move(command));
    qInfo() << "[AnnotationHistory] Redo";
    tell_change();
    return true;
}

void AnnotationHistory::clear() {
    undo_.clear();
    redo_.clear();
    tell_change();
}

void AnnotationHistory::remap_pages(const PageRemap& remap) {
    // Undone steps hold page indices too. The layer's own views are remapped separately, by
    // AnnotationLayer::remap_pages.
    remap_stack(undo_, remap);
    remap_stack(redo_, remap);
    tell_change();
}

QString AnnotationHistory::undo_refusal() const {
    return refusal(undo_, QT_TRANSLATE_NOOP("AnnotationHistory", "Cannot undo “%1”: its page was deleted"));
}

QString AnnotationHistory::redo_refusal() const {
    return refusal(redo_, QT_TRANSLATE_NOOP("AnnotationHistory", "Cannot redo “%1”: its page was deleted"));
}

}  // namespace pelmar::ui::viewer
