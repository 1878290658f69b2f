// The floor of the start-up benchmark: an empty QApplication and a plain QWidget of the window's size, shown;
// it marks its first paint through the same trace as the program and ends itself two seconds later.
#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include "support/logging/startup_trace.h"

namespace {

class FloorWidget : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), Qt::white);
        pelmar::startup_trace::mark_once(pelmar::startup_trace::kFirstPagePainted);
        if (!quitting_) QTimer::singleShot(2000, qApp, &QCoreApplication::quit);
        quitting_ = true;
    }

private:
    bool quitting_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    pelmar::startup_trace::mark("main");
    QApplication application(argc, argv);
    FloorWidget widget;
    widget.resize(1200, 900);
    widget.show();
    return QApplication::exec();
}
