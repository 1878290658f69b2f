#pragma once

#include <QString>
#include <QVariantMap>

#include "bus/signal.h"
#include "ui/viewer/annotation_history.h"

namespace pelmar {
class CommandRouter;
}

namespace pelmar::ui::main_window {

// A change a handler already made in a tab's document (a pen stroke, a page turned), kept as a step of that
// tab's one undo history: undo issues one command, redo another, each with its payload and the tab. The step
// is recorded after the change, so the history's first redo (on recording) does nothing. The router is not
// owned and must outlive the history. GUI thread only.
class RoutedStep : public viewer::AnnotationCommand {
public:
    struct Command {
        CommandId id = 0;
        QVariantMap payload;
    };

    RoutedStep(CommandRouter* router, int tab, Command undo, Command redo, QString description);

    void undo(viewer::AnnotationLayer& layer) override;
    void redo(viewer::AnnotationLayer& layer) override;
    QString description() const override { return description_; }
    // The "page" of either command follows the page list; a command without one names no page of its own
    // (its handler keeps its records by page and follows the same changes).
    bool remap_pages(const PageRemap& remap) override;

private:
    void issue(const Command& command) const;

    CommandRouter* router_;
    int tab_;
    Command undo_;
    Command redo_;
    QString description_;
    bool recorded_ = false;
};

}  // namespace pelmar::ui::main_window
