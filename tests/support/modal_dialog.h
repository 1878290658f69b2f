#pragma once

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <functional>

// Helpers for driving modal dialogs from a test: a modal loop blocks the test, so the answer is scheduled
// before the dialog (or the message box it raises) is opened.
namespace pelmar::test {

// Runs `act` on the next widget of type T that `current` reports (polling the event loop, never sleeping the
// test thread).
template <typename T>
void when_current(QWidget* (*current)(), std::function<void(T*)> act) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, current, act] {
        if (auto* w = qobject_cast<T*>(current())) {
            timer->stop();
            timer->deleteLater();
            act(w);
        }
    });
    timer->start();
}

// Runs `act` on the next modal widget of type T once it is shown. `act` must end that modal loop.
template <typename T>
void when_modal(std::function<void(T*)> act) {
    when_current<T>(&QApplication::activeModalWidget, std::move(act));
}

// Runs `act` on the next popup widget of type T (a context menu) once it is shown. `act` must close it.
template <typename T>
void when_popup(std::function<void(T*)> act) {
    when_current<T>(&QApplication::activePopupWidget, std::move(act));
}

}  // namespace pelmar::test
