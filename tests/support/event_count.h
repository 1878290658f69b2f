#pragma once

#include <QEvent>
#include <QObject>

namespace pelmar::test {

// Counts the events of one type that the objects it watches are sent (watch() each of them); it lets every
// event through. GUI thread.
class EventCount : public QObject {
public:
    explicit EventCount(QEvent::Type type) : type_(type) {}

    void watch(QObject* object) { object->installEventFilter(this); }
    int count() const { return count_; }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == type_) ++count_;
        return false;
    }

private:
    QEvent::Type type_;
    int count_ = 0;
};

}  // namespace pelmar::test
