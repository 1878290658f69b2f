#pragma once

#include <functional>

class QObject;

namespace pelmar {
class CommandRouter;
namespace ui::viewer {
class ViewerWidget;
}
}  // namespace pelmar

// The wiring of the drawing, comment and inline text-edit handlers, called from the tab and window wiring.
// Drawing and comment signals reach only the viewer of the tab the handler is working for
// (`command_tab()`, valid while it emits). GUI thread only.
namespace pelmar::ui::wiring {

// Connects the "draw" handler's strokes and shapes to `viewer` for `tab_id`; returns the number of
// connections (0 without the handler).
int wire_draw(CommandRouter* router, int tab_id, viewer::ViewerWidget* viewer);
// Connects the "comment" handler's added, removed and changed comments to `viewer` for `tab_id`; returns the
// number of connections.
int wire_comment(CommandRouter* router, int tab_id, viewer::ViewerWidget* viewer);
// Connects the "text_edit" handler's start and end of an inline edit to the viewer `active_viewer` gives when
// the signal arrives; the connections end with `context`.
void wire_text_edit(CommandRouter* router, QObject* context,
                    std::function<viewer::ViewerWidget*()> active_viewer);

}  // namespace pelmar::ui::wiring
