#include "support/logging/message_handler.h"

#include <QLoggingCategory>

namespace pelmar {
namespace {

// A shipped desktop program has no console to write to; every message that passes the filter ends here.
void pelmar_message_handler(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

void install_logging() {
    qInstallMessageHandler(pelmar_message_handler);
    QLoggingCategory::setFilterRules(QString::fromLatin1(kLogFilterRules));
}

}  // namespace pelmar
