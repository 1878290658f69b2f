#pragma once

#include <QPointer>
#include <QToolBar>
#include <functional>

namespace pelmar {
class CommandRouter;
}

namespace pelmar::ui::toolbar {

// The find bar: a toolbar hosting the find panel, which the panels folder builds. The program installs the
// panel's maker with set_panel_factory before the window is built; the panel is driven through its invokable
// members show_find() and set_layout_mode(int) (0 horizontal, 1 vertical). Without a maker the bar stays
// empty. GUI thread only.
class SearchToolbar : public QToolBar {
    Q_OBJECT
public:
    using PanelFactory = std::function<QWidget*(CommandRouter* router, QWidget* parent)>;
    static void set_panel_factory(PanelFactory factory);

    SearchToolbar(CommandRouter* router, QWidget* parent);

    QWidget* panel() const { return panel_; }
    // Lays the panel out for a horizontal or vertical bar.
    void set_panel_vertical(bool vertical);

public slots:
    // Shows and raises the bar when hidden, then lets the panel focus its search field. A call made while
    // another is running returns at once.
    void show_find();
    void hide_search();

private:
    void build();

    CommandRouter* router_;
    QPointer<QWidget> panel_;
};

}  // namespace pelmar::ui::toolbar
