#include "account/session_values.h"

#include <QCryptographicHash>
#include <QSysInfo>

namespace pelmar {

QDateTime parse_expiry(const QString& text) {
    QString iso = text.trimmed();
    if (iso.size() < 19) return {};  // a date alone, or a time without seconds, is no expiry
    if (iso.size() > 10 && iso.at(10) == QLatin1Char(' ')) iso[10] = QLatin1Char('T');
    QDateTime parsed = QDateTime::fromString(iso, Qt::ISODate);
    if (!parsed.isValid()) return {};
    // Without a zone designator Qt reads local time; the service writes UTC.
    if (parsed.timeSpec() == Qt::LocalTime) parsed.setTimeSpec(Qt::UTC);
    return parsed.toUTC();
}

QString machine_identifier() {
    QByteArray id = QSysInfo::machineUniqueId();
    if (id.isEmpty()) id = QSysInfo::machineHostName().toUtf8();
    return QString::fromLatin1(
        QCryptographicHash::hash("pelmar-machine:" + id, QCryptographicHash::Sha256).toHex());
}

}  // namespace pelmar
