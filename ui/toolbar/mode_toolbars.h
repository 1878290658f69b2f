#pragma once

#include "ui/toolbar/choice_toolbar.h"

namespace pelmar {
class CommandRouter;
}

namespace pelmar::ui::toolbar {

class ModeDispatcher;
class NavigationDispatcher;

// The six tools (numbers as ui::viewer::ToolMode). A click sends the tool's mode command as "ModeToolbar",
// then emits mode_selected, which the toolbar manager has bound to the active viewer. Hand is checked at
// start.
class ModeToolbar : public ChoiceToolbar {
    Q_OBJECT
public:
    enum ModeId { ModeHand = 0, ModeSelect = 1, ModeText = 2, ModeDraw = 3, ModeShape = 4, ModeComment = 5 };

    ModeToolbar(CommandRouter* router, QWidget* parent);

    QAction* hand_action = nullptr;
    QAction* select_action = nullptr;
    QAction* text_action = nullptr;
    QAction* draw_action = nullptr;
    QAction* shape_action = nullptr;
    QAction* comment_action = nullptr;

signals:
    void mode_selected(int mode_id);

protected:
    void chosen(int mode) override { emit mode_selected(mode); }

private:
    void build();

    CommandRouter* router_;
    ModeDispatcher* dispatcher_ = nullptr;
};

// The six page layouts (numbers as the viewer's layout modes 0..5), titled "Layout". A click sends the layout
// command as "Toolbar", then emits layout_mode_changed. Single Continuous is checked at start.
class NavigationToolbar : public ChoiceToolbar {
    Q_OBJECT
public:
    enum LayoutMode {
        Single = 0,
        SingleContinuous = 1,
        TwoUp = 2,
        TwoUpContinuous = 3,
        TwoUpCover = 4,
        TwoUpCoverContinuous = 5
    };

    NavigationToolbar(CommandRouter* router, QWidget* parent);

    QAction* single_action = nullptr;
    QAction* single_continuous_action = nullptr;
    QAction* two_up_action = nullptr;
    QAction* two_up_continuous_action = nullptr;
    QAction* two_up_cover_action = nullptr;
    QAction* two_up_cover_continuous_action = nullptr;

signals:
    void layout_mode_changed(int mode);

protected:
    void chosen(int mode) override { emit layout_mode_changed(mode); }

private:
    void build();

    CommandRouter* router_;
    NavigationDispatcher* dispatcher_ = nullptr;
};

}  // namespace pelmar::ui::toolbar
