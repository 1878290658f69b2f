#pragma once

#include <QList>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <functional>

namespace pelmar::ui::viewer {
class ViewerWidget;
}

namespace pelmar::ui::main_window {

// The boxes of detected structure drawn over a viewer's pages: a transparent child of the viewer's page area
// that covers it, takes no input and paints, for every visible page, the boxes its source gives (PDF points,
// y up) as thin outlines. It paints with the page area (a child is redrawn over its parent's dirty region)
// and follows its size; nothing of it reaches the document. Dies with the viewer. GUI thread only.
class StructureBoxOverlay : public QWidget {
    Q_OBJECT
public:
    using BoxSource = std::function<QList<QRectF>(int page)>;

    StructureBoxOverlay(viewer::ViewerWidget& viewer, BoxSource source);

    // How many boxes the last paint drew (for tests and the status of the view).
    int painted_boxes() const { return painted_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<viewer::ViewerWidget> viewer_;
    BoxSource source_;
    int painted_ = 0;
};

}  // namespace pelmar::ui::main_window
