#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtGlobal>

// Vocabulary of the command bus: the command in flight, one row of the command table and a handler's answer.
// All of them are plain values, cheap to copy (strings, lists and maps are implicitly shared).
namespace pelmar {

// Number of a command; 0 stands for "no command" and never names a row.
using CommandId = quint32;

// Number of a document tab; 0 means the issuer named no tab (handlers then fall back to the active tab).
using TabId = quint32;

// One command in flight. The router builds one per dispatch and hands the same object, by const reference, to
// every handler; handlers never change it. Which payload keys exist is defined by the handler that reads
// them.
struct Signal {
    CommandId id = 0;
    TabId tab = 0;
    QString source;
    QVariantMap payload;
};

// One row of the command table. Only id, name, from and to take part in routing; action, capability, reserved
// and timeout_ms describe the command and are carried unchanged. An empty `from` admits every source.
struct SignalContract {
    CommandId id = 0;
    QString name;
    QStringList from;
    QStringList to;
    QString action;
    QString capability;
    qint32 reserved = 0;
    qint32 timeout_ms = 5000;

    friend bool operator==(const SignalContract&, const SignalContract&) = default;
};

// What a handler returns for one command, and the combined result of CommandRouter::issue. A default-made
// result reports failure with no error text: handlers that succeed must set ok explicitly.
struct HandlerResult {
    bool ok = false;
    QString error;
    QVariantMap data;
    qint64 elapsed_ms = 0;
};

namespace detail {

// Appends one row to `list` with reserved 0 and timeout_ms 5000. It checks nothing: a repeated id or an id of
// 0 is appended like any other row (the router skips id 0 and lets a later duplicate win).
void add_contract(QList<SignalContract>& list, CommandId id, const QString& name, const QStringList& from,
                  const QStringList& to, const QString& action, const QString& capability);

}  // namespace detail
}  // namespace pelmar

Q_DECLARE_METATYPE(pelmar::Signal)
