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
// members show_find() and set_layout_mode(int) (0 horizontal, 1 vertical). The bar is hidden at start, so the
// panel is made the first time it is asked for or the bar is shown, whichever way (Find, the toolbar's own
// toggle, a restored layout), and announced with panel_made. Without a maker the bar stays empty. GUI thread
// only.
class SearchToolbar : public QToolBar {
    Q_OBJECT
public:
    using PanelFactory = std::function<QWidget*(CommandRouter* router, QWidget* parent)>;
    static void set_panel_factory(PanelFactory factory);

    SearchToolbar(CommandRouter* router, QWidget* parent);

    // The panel, made on the first call (null without a maker).
    QWidget* panel();
    // The panel when it has been made, else null (never makes it).
    QWidget* panel_if_made() const { return panel_; }
    // Lays the panel out for a horizontal or vertical bar; a panel made later starts in that layout.
    void set_panel_vertical(bool vertical);
    // Showing the bar makes its panel first.
    void setVisible(bool visible) override;

signals:
    // The panel was just made (once), before it is shown.
    void panel_made(QWidget* panel);

public slots:
    // Shows and raises the bar when hidden, then lets the panel focus its search field. A call made while
    // another is running returns at once.
    void show_find();
    void hide_search();

private:
    void build();

    CommandRouter* router_;
    PanelFactory factory_;  // the maker installed when the bar was built
    QPointer<QWidget> panel_;
    bool made_ = false;
    bool vertical_ = false;
};

}  // namespace pelmar::ui::toolbar
