/*
 * Turns a right click into one of three menus and carries out the entry the user picks. The click
 * is mapped to a page point and hit-tested, and the result decides which builder runs. Whether an
 * entry is enabled is settled while the menu is built, but its handler runs later and calls the
 * interaction, the hooks or the command router at that moment. Text properties make a round trip:
 * a signal carries the current style out, and one of the two apply slots sends the edited style to
 * the router.
 */
#include "ui/viewer/viewer_context_menu.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QKeySequence>
#include <QMenu>
#include <QPointer>

#include "bus/command_router.h"
#include "handlers/command_ids.h"
#include "handlers/page_command_ids.h"
#include "handlers/payload_keys.h"
#include "handlers/text_layer.h"
#include "ui/theme/theme.h"
#include "ui/viewer/annotation_history.h"
#include "ui/viewer/annotation_layer.h"
#include "ui/viewer/coordinate_map.h"
#include "ui/viewer/viewer_command_ids.h"
#include "ui/viewer/viewer_hooks.h"
#include "ui/viewer/viewer_interaction.h"
#include "ui/viewer/annotation_conversion.h"

namespace pelmar::ui::viewer {

namespace {

// One entry of the colour submenu: the untranslated label and the colour it applies.
struct NamedColor {
    const char* name;
    QColor color;
};

// The submenu lists these in array order, so moving a row moves its entry. All are fully opaque,
// since QColor's alpha defaults to 255.
const NamedColor kColors[] = {
    {QT_TRANSLATE_NOOP("ViewerWidget", "Red"), QColor(0xe7, 0x4c, 0x3c)},
    {QT_TRANSLATE_NOOP("ViewerWidget", "Orange"), QColor(0xe6, 0x7e, 0x22)},
    {QT_TRANSLATE_NOOP("ViewerWidget", "Yellow"), QColor(0xff, 0xd7, 0x00)},
    {QT_TRANSLATE_NOOP("ViewerWidget", "Green"), QColor(0x27, 0xae, 0x60)},
    {QT_TRANSLATE_NOOP("ViewerWidget", "Blue"), QColor(0x1e, 0x88, 0xe5)},
    {QT_TRANSLATE_NOOP("ViewerWidget", "Purple"), QColor(0x8e, 0x44, 0xad)},
    {QT_TRANSLATE_NOOP("ViewerWidget", "Black"), QColor(0x00, 0x00, 0x00)},
    {QT_TRANSLATE_NOOP("ViewerWidget", "Gray"), QColor(0x88, 0x88, 0x88)},
};

QString tr(const char* text) {
    return QCoreApplication::translate("ViewerWidget", text);
}

QIcon type_icon() {
    return theme::icon(QStringLiteral("type"), QColor(0x42, 0x42, 0x42));
}

// Returns an empty string when the user cancels, which open_pdf takes as nothing to do.
QString default_choose_file(QWidget* parent) {
    return QFileDialog::getOpenFileName(parent, tr("Open PDF"), QString(), tr("PDF files (*.pdf)"));
}

}  // namespace

// The real file dialog is installed from the start, so opening works without set_file_chooser. The
// key lookup starts empty, and until one is set show_key leaves the entries bare.
ViewerContextMenu::ViewerContextMenu(ViewerInteraction& interaction, QObject* parent)
    : QObject(parent), interaction_(interaction), choose_file_(default_choose_file) {}

// Works in viewport pixels and converts to page coordinates for the hit test. It changes the
// selection before any menu is shown, so calling it has effects even if the caller never runs the
// menu.
std::unique_ptr<QMenu> ViewerContextMenu::build(const QPoint& pos, QWidget* parent) {
    ViewerHooks& h = interaction_.hooks();
    if (!h.has_document() || h.page_count() <= 0) return build_no_document(parent);
    AnnotationLayer* layer = h.annotations();
    CoordinateMap* map = h.map();
    // Stays -1 when the layer or the map is missing or the point lies off every page, and the
    // click then counts as one on the page.
    int id = -1;
    if (layer && map) {
        const LocationBrain::HitResult hit = map->widget_to_page_pdf(QPointF(pos));
        if (hit.page >= 0) id = layer->hit_test(hit.page, hit.pdf_point.x(), hit.pdf_point.y(), 4);
    }
    if (id >= 0) {
        // Selecting first matters: the Delete entry acts on the selected annotation, not on an id
        // of its own.
        interaction_.annotations().select(id);
        h.refresh_annotations();
        // Looked up again after the selection and refresh, because build_annotation dereferences
        // the result without a check.
        if (!layer->find(id)) return nullptr;
        return build_annotation(id, parent);
    }
    // The editor and the layer each report a selected id. Either one being set is enough to clear,
    // so a leftover in one of them doesn't survive a click on empty page.
    if (interaction_.annotations().selected_id() >= 0 || (layer && layer->selected_id() >= 0)) {
        interaction_.annotations().select(-1);
        h.hide_comment_popup();
        h.refresh_annotations();
    }
    return build_page(pos, parent);
}

void ViewerContextMenu::exec(const QPoint& pos, const QPoint& global_pos, QWidget* parent) {
    // QMenu::exec blocks until the menu closes, so the unique_ptr keeps the menu alive for exactly
    // that long. A null menu shows nothing.
    if (std::unique_ptr<QMenu> menu = build(pos, parent)) menu->exec(global_pos);
}

std::unique_ptr<QMenu> ViewerContextMenu::build_no_document(QWidget* parent) {
    auto menu = std::make_unique<QMenu>(parent);
    QAction* open = menu->addAction(tr("Open PDF…"));
    show_key(open, cmd::DOC_OPEN);
    connect(open, &QAction::triggered, this, [this, parent] { open_pdf(parent); });
    return menu;
}

void ViewerContextMenu::open_pdf(QWidget* parent) {
    // An empty chooser would throw if called, so it is treated like a cancelled dialog.
    const QString path = choose_file_ ? choose_file_(parent) : QString();
    CommandRouter* router = interaction_.hooks().router();
    if (path.isEmpty() || !router) return;
    router->issue_async(cmd::DOC_OPEN, 0, QStringLiteral("ContextMenu"), {{payload_keys::kPath, path}});
}

// Needs an annotation layer that still holds `id`; build checks both before calling. Handlers
// capture the id rather than a pointer to the view, so nothing in them refers to a view that may
// since have been replaced.
std::unique_ptr<QMenu> ViewerContextMenu::build_annotation(int id, QWidget* parent) {
    ViewerHooks& h = interaction_.hooks();
    const AnnotationView view = *h.annotations()->find(id);
    using detail::AnnotationKind;
    const AnnotationKind kind = view.kind;
    auto menu = std::make_unique<QMenu>(parent);
    AnnotationEditor& editor = interaction_.annotations();

    if (kind == AnnotationKind::Sticky || kind == AnnotationKind::Text) {
        // A note keeps no font in the file: offering its text properties would show a change no save keeps.
        QAction* props = menu->addAction(type_icon(), tr("Text Properties…"));
        props->setEnabled(false);
        props->setToolTip(tr("A note stores no font, size or colour for its text"));
        menu->setToolTipsVisible(true);
    }
    if (kind == AnnotationKind::TextBox) {
        QAction* props = menu->addAction(type_icon(), tr("Text Properties…"));
        connect(props, &QAction::triggered, this, [this, id] {
            // The layer and view are fetched again when the entry is triggered, so the dialog
            // starts from the style of that moment and nothing is emitted if the annotation is
            // gone.
            AnnotationLayer* layer = interaction_.hooks().annotations();
            const AnnotationView* v = layer ? layer->find(id) : nullptr;
            if (v) emit text_properties_requested(id, annotation_text_properties(*v));
        });
    }
    if (kind == AnnotationKind::Rect || kind == AnnotationKind::Circle || kind == AnnotationKind::Ellipse ||
        kind == AnnotationKind::TextBox || kind == AnnotationKind::Cloud) {
        // Only the pointer shape changes here. The resize itself begins in ViewerInput, when a
        // left press lands on one of the selected annotation's handles.
        QAction* resize = menu->addAction(tr("Resize"));
        connect(resize, &QAction::triggered, this,
                [this] { interaction_.hooks().set_view_cursor(Qt::SizeFDiagCursor); });
    }
    QMenu* colors = menu->addMenu(tr("Change Color"));
    for (const NamedColor& c : kColors) {
        QAction* a = colors->addAction(tr(c.name));
        const QColor color = c.color;
        // Passing `this` as the context object drops the connection if the menu object is
        // destroyed first. The same holds for the other entries.
        connect(a, &QAction::triggered, this, [&editor, id, color] { editor.set_color(id, color); });
    }
    menu->addSeparator();
    connect(menu->addAction(tr("Duplicate")), &QAction::triggered, this,
            [&editor, id] { editor.duplicate(id); });
    connect(menu->addAction(tr("Bring to Front")), &QAction::triggered, this,
            [&editor, id] { editor.bring_to_front(id); });
    // The engine keeps no way to reorder a page's annotations: offered, it would do nothing.
    QAction* to_back = menu->addAction(tr("Send to Back"));
    to_back->setEnabled(false);
    to_back->setToolTip(
        tr("Not available: the PDF engine cannot change the order of annotations in the file"));
    // QMenu hides its entries' tooltips by default; without this the reason for the disabled entry
    // would not be seen.
    menu->setToolTipsVisible(true);
    menu->addSeparator();
    AnnotationHistory* history = h.history();
    QAction* undo = menu->addAction(tr("Undo"));
    show_key(undo, cmd::EDIT_UNDO);
    // Judged once, at build time. That is enough because a new menu is built for each opening.
    undo->setEnabled(history && history->can_undo());
    connect(undo, &QAction::triggered, this, [&editor] { editor.undo_annotation(); });
    QAction* redo = menu->addAction(tr("Redo"));
    show_key(redo, cmd::EDIT_REDO);
    redo->setEnabled(history && history->can_redo());
    connect(redo, &QAction::triggered, this, [&editor] { editor.redo_annotation(); });
    menu->addSeparator();
    // Takes no id: it relies on build having selected the clicked annotation.
    connect(menu->addAction(tr("Delete")), &QAction::triggered, this,
            [&editor] { editor.delete_selected_annotation(); });
    return menu;
}

// The entries use the hooks and the interaction by reference, so both must still exist when one is
// triggered. Only the click position is copied.
std::unique_ptr<QMenu> ViewerContextMenu::build_page(const QPoint& pos, QWidget* parent) {
    ViewerHooks& h = interaction_.hooks();
    ViewerInteraction& in = interaction_;
    auto menu = std::make_unique<QMenu>(parent);
    // The position is captured by value, so the note lands where the menu was opened and not where
    // the entry was clicked.
    connect(menu->addAction(tr("Add Sticky Note")), &QAction::triggered, this,
            [&in, pos] { in.comments().begin_comment(pos); });
    // Differs from the sticky note entry in switching to the Comment tool first, so that tool
    // stays active for the presses that follow.
    connect(menu->addAction(tr("Add Comment")), &QAction::triggered, this, [&in, &h, pos] {
        h.set_tool_mode(ToolMode::Comment);
        in.comments().begin_comment(pos);
    });
    menu->addSeparator();
    const bool selection = in.cursor().has_selection();
    QAction* copy = menu->addAction(tr("Copy"));
    show_key(copy, cmd::EDIT_COPY);
    copy->setEnabled(selection);
    connect(copy, &QAction::triggered, this, [&in] { in.copy_selection(); });
    QAction* paste = menu->addAction(tr("Paste"));
    show_key(paste, cmd::EDIT_PASTE);
    connect(paste, &QAction::triggered, this, [&in] { in.paste_from_clipboard(); });
    // Left out, rather than disabled, when no text is selected.
    if (selection) {
        connect(menu->addAction(type_icon(), tr("Text Properties…")), &QAction::triggered, this,
                &ViewerContextMenu::show_text_properties);
    }
    menu->addSeparator();
    QAction* all = menu->addAction(tr("Select All"));
    show_key(all, cmd::EDIT_SELECT_ALL);
    connect(all, &QAction::triggered, this, [&in] { in.select_all_text(); });
    menu->addSeparator();
    QAction* zoom_in = menu->addAction(tr("Zoom In"));
    show_key(zoom_in, cmd::VIEW_ZOOM_IN);
    // Multiplying here and dividing in Zoom Out makes the two undo each other: 1.0 goes to 1.25
    // and back to 1.0, while zooming out from 1.0 gives 0.8.
    connect(zoom_in, &QAction::triggered, this, [&h] { h.request_zoom(h.zoom() * 1.25); });
    QAction* zoom_out = menu->addAction(tr("Zoom Out"));
    show_key(zoom_out, cmd::VIEW_ZOOM_OUT);
    connect(zoom_out, &QAction::triggered, this, [&h] { h.request_zoom(h.zoom() / 1.25); });
    QAction* actual = menu->addAction(tr("Actual Size"));
    show_key(actual, cmd::VIEW_ACTUAL_SIZE);
    connect(actual, &QAction::triggered, this, [&h] { h.request_zoom(1.0); });
    menu->addSeparator();
    QAction* fit_width = menu->addAction(tr("Fit Width"));
    show_key(fit_width, cmd::VIEW_FIT_WIDTH);
    connect(fit_width, &QAction::triggered, this, [&h] { h.fit_width(); });
    QAction* fit_page = menu->addAction(tr("Fit Page"));
    show_key(fit_page, cmd::LAYOUT_FIT_PAGE);
    connect(fit_page, &QAction::triggered, this, [&h] { h.fit_page(); });
    menu->addSeparator();
    QAction* rotate_left = menu->addAction(tr("Rotate Left"));
    show_key(rotate_left, cmd::VIEW_ROTATE_L);
    // Turns the current page, read when the entry is triggered, which need not be the page under
    // the pointer. The angle is passed on without wrapping: from 0 the hook receives -90, and
    // Rotate Right from 270 gives 360.
    connect(rotate_left, &QAction::triggered, this, [&h] {
        const int page = h.current_page();
        h.set_view_rotation(page, h.view_rotation(page) - 90);
    });
    QAction* rotate_right = menu->addAction(tr("Rotate Right"));
    show_key(rotate_right, cmd::VIEW_ROTATE_R);
    connect(rotate_right, &QAction::triggered, this, [&h] {
        const int page = h.current_page();
        h.set_view_rotation(page, h.view_rotation(page) + 90);
    });
    menu->addSeparator();
    AnnotationHistory* history = h.history();
    QAction* undo = menu->addAction(tr("Undo"));
    show_key(undo, cmd::EDIT_UNDO);
    undo->setEnabled(history && history->can_undo());
    connect(undo, &QAction::triggered, this, [&in] { in.annotations().undo_annotation(); });
    QAction* redo = menu->addAction(tr("Redo"));
    show_key(redo, cmd::EDIT_REDO);
    redo->setEnabled(history && history->can_redo());
    connect(redo, &QAction::triggered, this, [&in] { in.annotations().redo_annotation(); });
    return menu;
}

void ViewerContextMenu::show_key(QAction* action, CommandId id) const {
    // The key is only shown: the menu bar's action or the registry's shortcut is what acts on it, and a
    // second holder of the same key would make it ambiguous while this menu is open.
    if (!key_for_) return;
    // A command without a key yields an empty sequence, and its entry then shows none.
    const QKeySequence key = key_for_(id);
    if (key.isEmpty()) return;
    action->setShortcut(key);
    action->setShortcutContext(Qt::WidgetShortcut);
}

void ViewerContextMenu::show_text_properties() {
    // The selection's page may have left the text cache since it was selected: it is read as for any text
    // action, and the dialog follows once it is in.
    interaction_.with_caret_text([self = QPointer<ViewerContextMenu>(this)](const TextLayer& layer) {
        // The text may arrive after this object has been destroyed; the QPointer is null by then
        // and the callback does nothing.
        if (!self) return;
        if (std::optional<TextProperties> p = selection_text_properties(self->interaction_.cursor(), layer))
            emit self->text_properties_requested(-1, *p);
    });
}

// Sent without waiting for a result, since there is no annotation view here that must be kept in
// step with the document.
void ViewerContextMenu::apply_text_properties(const TextProperties& data) {
    if (CommandRouter* router = interaction_.hooks().router()) {
        router->issue_async(viewer_cmd::ANNOTATION_TEXT_PROPERTIES, 0, QStringLiteral("ViewerWidget"),
                            selection_payload(data));
    }
}

// Restyles one annotation in a fixed order: copy the view, issue the command, and only on success
// hand the changed view to the editor. A missing layer, annotation or router ends it with nothing
// changed.
void ViewerContextMenu::apply_annotation_text_properties(int id, const TextProperties& data) {
    ViewerHooks& h = interaction_.hooks();
    AnnotationLayer* layer = h.annotations();
    const AnnotationView* found = layer ? layer->find(id) : nullptr;
    if (!found) return;
    // Kept untouched so the editor receives the state before the edit beside the state after it.
    const AnnotationView before = *found;
    AnnotationView v = before;
    CommandRouter* router = h.router();
    if (!router) return;
    // A text box's text is drawn in one colour: the dialog's fill colour, the colour its glyphs are filled with.
    TextProperties edited = data;
    // With a red text colour and a blue fill in the dialog, blue goes into the payload and,
    // further down, into the view's colour.
    edited.text_color = data.fill_color;
    // The view changes only once the document holds the new style, so a save keeps what is shown.
    QVariantMap payload = annotation_payload(id, edited);
    // Taken while `v` still equals the old view, so it describes the annotation as it was before
    // this edit.
    payload.insert(document_place(v));
    if (h.tab_id() > 0) payload.insert(payload_keys::kTabId, h.tab_id());
    // Issued synchronously, unlike the selection's command, because the result decides whether the
    // view may change.
    if (!router->issue(viewer_cmd::ANNOTATION_TEXT_PROPERTIES, 0, QStringLiteral("TextPropertiesDialog"), payload)
             .ok)
        return;
    // These five fields are all that changes in the view; anything else the dialog returns goes no
    // further than the payload.
    v.font_family = edited.font_family;
    v.font_size = edited.font_size;
    v.color = edited.text_color;
    v.bold = edited.bold;
    v.italic = edited.italic;
    interaction_.annotations().on_annotation_changed(before, v, tr("Text Properties"));
}

}  // namespace pelmar::ui::viewer
