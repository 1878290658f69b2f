#pragma once

#include <QObject>
#include <QKeySequence>
#include <QPoint>

#include <functional>
#include <memory>

#include "bus/signal.h"
#include "ui/viewer/text_properties.h"

class QAction;
class QMenu;

namespace pelmar::ui::viewer {

class ViewerInteraction;

// The viewer's three pop-up menus: without a document ("Open PDF…"), over an annotation (text properties,
// resize pointer, colour, duplicate, z-order, undo, redo, delete) and over the page elsewhere (notes,
// clipboard, zoom, fit, rotation, undo, redo). Annotation edits go through the interaction's annotation
// editor, so those the document holds are written to it. The text properties dialog is not opened here: the
// menu hands the facts over by text_properties_requested (ViewerTools opens the dialog over the viewer), and
// the dialog's answer comes back through the two apply slots. GUI thread only; the interaction must outlive
// the menu object.
class ViewerContextMenu : public QObject {
    Q_OBJECT
public:
    // Asks the user for a PDF to open; an empty answer means none was chosen.
    using FileChooser = std::function<QString(QWidget* parent)>;

    explicit ViewerContextMenu(ViewerInteraction& interaction, QObject* parent = nullptr);

    // The key the window gives a command (empty when it has none).
    using KeyLookup = std::function<QKeySequence(CommandId)>;

    // Replaces the file dialog used by "Open PDF…" (tests give a fixed answer).
    void set_file_chooser(FileChooser chooser) { choose_file_ = std::move(chooser); }
    // Where the entries' keys come from, so a menu here shows the key that acts (the window's shortcut
    // registry); without one the entries show no key.
    void set_key_lookup(KeyLookup lookup) { key_for_ = std::move(lookup); }

    // Builds the menu for a viewport position, with the side effects of choosing it (Menu B selects the
    // annotation, Menu C clears a selection and hides the popup). Null when no menu is to be shown.
    std::unique_ptr<QMenu> build(const QPoint& pos, QWidget* parent);
    // Builds the menu and runs it at the global position.
    void exec(const QPoint& pos, const QPoint& global_pos, QWidget* parent);

public slots:
    // The dialog's answer for the text selection: ANNOTATION_TEXT_PROPERTIES with id -1, source
    // "ViewerWidget".
    void apply_text_properties(const TextProperties& data);
    // The dialog's answer for an annotation: updates its view, then sends ANNOTATION_TEXT_PROPERTIES from
    // "TextPropertiesDialog".
    void apply_annotation_text_properties(int id, const TextProperties& data);
    // Hands the selection's facts over (nothing without a caret or content).
    void show_text_properties();

signals:
    // The text properties dialog is to open on `data`; `annotation_id` is -1 for the text selection.
    void text_properties_requested(int annotation_id, const TextProperties& data);

private:
    std::unique_ptr<QMenu> build_no_document(QWidget* parent);
    std::unique_ptr<QMenu> build_annotation(int id, QWidget* parent);
    std::unique_ptr<QMenu> build_page(const QPoint& pos, QWidget* parent);
    void open_pdf(QWidget* parent);
    // Shows the key of `id` beside `action`.
    void show_key(QAction* action, CommandId id) const;

    ViewerInteraction& interaction_;
    FileChooser choose_file_;
    KeyLookup key_for_;
};

}  // namespace pelmar::ui::viewer
