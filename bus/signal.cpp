/*
 * Builds command-table rows by positional aggregate initialisation, so the argument order must
 * follow SignalContract's field order.
 */
#include "bus/signal.h"

namespace pelmar::detail {

void add_contract(QList<SignalContract>& list, CommandId id, const QString& name, const QStringList& from,
                  const QStringList& to, const QString& action, const QString& capability) {
    list.append(SignalContract{id, name, from, to, action, capability, 0, 5000});
}

}  // namespace pelmar::detail
