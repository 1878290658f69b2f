// A small program around the single-instance guard for the two-process tests: it starts like the editor does
// (guard before the application object), answers DOC_OPEN with a handler that prints what it received, and
// prints when its window is brought to the front. Output lines:
//   READY                         the guard is held and the channel is wired
//   OPEN <source> <tab_id?> <path>  one DOC_OPEN reached the "document" handler
//   SHOWN                         the window was shown
#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <cstdio>

#include "app/app_instance.h"
#include "app/termination.h"
#include "bus/command_router.h"
#include "bus/command_table.h"
#include "bus/handler.h"

namespace {

void say(const QString& line) {
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

class PrintingHandler : public QObject, public pelmar::IHandler {
public:
    QString name() const override { return QStringLiteral("document"); }
    pelmar::HandlerResult on_signal(const pelmar::Signal& s) override {
        say(QStringLiteral("OPEN %1 %2 %3")
                .arg(s.source, s.payload.contains(QStringLiteral("tab_id")) ? QStringLiteral("tab") : QStringLiteral("-"),
                     s.payload.value(QStringLiteral("path")).toString()));
        return {true, {}, {}, 0};
    }
};

class ShowWatcher : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) say(QStringLiteral("SHOWN"));
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

int main(int argc, char** argv) {
    pelmar::app::catch_termination();
    pelmar::app::AppInstance instance;
    switch (instance.acquire(argc, argv)) {
    case pelmar::app::AppInstance::Acquire::Forwarded:
        return 0;
    case pelmar::app::AppInstance::Acquire::HandOffFailed:
        return 1;
    case pelmar::app::AppInstance::Acquire::Run:
        break;
    }
    QApplication app(argc, argv);
    new pelmar::app::TerminationWatcher(&app);
    pelmar::CommandRouter router;
    router.load_contracts(pelmar::all_contracts());
    PrintingHandler handler;
    router.register_handler(QStringLiteral("document"), &handler);
    QWidget window;
    ShowWatcher watcher;
    window.installEventFilter(&watcher);
    instance.wire_ipc(router);
    instance.set_window(&window);
    say(QStringLiteral("READY"));
    return QApplication::exec();
}
