#pragma once

#include <QStringList>
#include <QToolBar>

class QAction;
class QComboBox;

namespace pelmar {
class CommandRouter;
}

namespace pelmar::ui::toolbar {

class ZoomDispatcher;

// The zoom control: Zoom Out, an editable combo box of presets, Zoom In. It turns the user's choice into one
// zoom command for the active tab (source "ZoomToolbar") and never changes the zoom itself; the resulting
// label comes back through set_zoom_label. GUI thread only.
class ZoomToolbar : public QToolBar {
    Q_OBJECT
public:
    ZoomToolbar(CommandRouter* router, QWidget* parent);

    // The 13 presets, "10%" .. "800%", "Fit Width", "Fit Page", "Actual Size".
    static const QStringList& presets();

    // A preset name issues its command; a text that reads as a positive number (per-cent signs and
    // surrounding blanks ignored, "." as decimal point) issues VIEW_ZOOM_COMBO with "percent" and "factor".
    // Anything else is ignored and the box keeps the typed text.
    void dispatch_combo(const QString& text);

    QAction* zoom_in_action = nullptr;
    QAction* zoom_out_action = nullptr;
    QComboBox* combo = nullptr;

public slots:
    // Shows `label` in the box without issuing anything.
    void set_zoom_label(const QString& label);
    void set_zoom_enabled(bool enabled);

private:
    void build();
    void populate_presets();

    CommandRouter* router_;
    ZoomDispatcher* dispatcher_ = nullptr;
    // Set while one Return of the zoom box is being handled.
    bool return_taken_ = false;
};

}  // namespace pelmar::ui::toolbar
