#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <functional>

#include "bus/handler.h"

namespace pelmar::test {

// A handler that records every Signal it receives and answers with a preset result (or runs a preset action).
class RecordingHandler : public QObject, public IHandler {
public:
    explicit RecordingHandler(QString key, QList<QString>* journal = nullptr)
        : key_(std::move(key)), journal_(journal) {}

    QString name() const override { return key_; }
    HandlerResult on_signal(const Signal& s) override {
        received.append(s);
        if (journal_) journal_->append(key_);
        if (action) action(s);
        return result;
    }

    QList<Signal> received;
    HandlerResult result{true, {}, {}, 0};
    std::function<void(const Signal&)> action;

private:
    QString key_;
    QList<QString>* journal_;
};

}  // namespace pelmar::test
