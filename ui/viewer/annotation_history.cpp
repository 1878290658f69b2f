#include "ui/viewer/annotation_history.h"

#include <QDebug>

#include "ui/viewer/annotation_layer.h"

namespace pelmar::ui::viewer {

namespace {

AnnotationView without_flags(AnnotationView view) {
    view.selected = false;
    view.hovered = false;
    return view;
}

}  // namespace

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

void GroupCommand::undo(AnnotationLayer& layer) {
    for (auto it = commands_.rbegin(); it != commands_.rend(); ++it) (*it)->undo(layer);
}

void AnnotationHistory::push(std::unique_ptr<AnnotationCommand> command, AnnotationLayer& layer) {
    if (!command) return;
    command->redo(layer);
    const QString description = command->description();
    undo_.push_back(std::move(command));
    redo_.clear();
    while (int(undo_.size()) > kMaxUndo) undo_.pop_front();
    qInfo().noquote() << "[AnnotationHistory] Pushed:" << description;
}

bool AnnotationHistory::undo(AnnotationLayer& layer) {
    if (undo_.empty()) {
        qInfo() << "[AnnotationHistory] Nothing to undo";
        return false;
    }
    std::unique_ptr<AnnotationCommand> command = std::move(undo_.back());
    undo_.pop_back();
    command->undo(layer);
    redo_.push_back(std::move(command));
    qInfo() << "[AnnotationHistory] Undo";
    return true;
}

bool AnnotationHistory::undo_and_forget(AnnotationLayer& layer) {
    if (undo_.empty()) return false;
    std::unique_ptr<AnnotationCommand> command = std::move(undo_.back());
    undo_.pop_back();
    command->undo(layer);
    return true;
}

bool AnnotationHistory::redo(AnnotationLayer& layer) {
    if (redo_.empty()) {
        qInfo() << "[AnnotationHistory] Nothing to redo";
        return false;
    }
    std::unique_ptr<AnnotationCommand> command = std::move(redo_.back());
    redo_.pop_back();
    command->redo(layer);
    undo_.push_back(std::move(command));
    qInfo() << "[AnnotationHistory] Redo";
    return true;
}

void AnnotationHistory::clear() {
    undo_.clear();
    redo_.clear();
}

}  // namespace pelmar::ui::viewer
