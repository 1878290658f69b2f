#pragma once

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <functional>

// Helpers for driving modal dialogs from a test: a modal loop blocks the test, so the answer is scheduled
// before the dialog (or the message box it raises) is opened.
namespace pelmar::test {

// Runs `act` on the next modal widget of type T once it is shown (polling the event loop, never sleeping the
// test thread). `act` must end that modal loop.
template <typename T>
void when_modal(std::function<void(T*)> act) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            act(w);
        }
    });
    timer->start();
}

}  // namespace pelmar::test
