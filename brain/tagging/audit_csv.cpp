/*
 * Builds the audit rows in one string, passing the three text fields through the quoting helper
 * and writing the numbers bare.
 */
#include "brain/tagging/audit_csv.h"

namespace pelmar::brain::tagging {

QString csv_field(const QString& value) {
    const bool needs_quotes = value.contains(QLatin1Char(',')) || value.contains(QLatin1Char('"')) ||
                              value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n'));
    if (!needs_quotes) return value;
    QString quoted = value;
    // Inner quotes are doubled before the outer pair is added, so a"b becomes "a""b".
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString audit_csv(const QHash<int, BlockRecord>& records) {
    QString csv = QStringLiteral("id,page,timestamp_ms,action,source,details\n");
    for (const BlockRecord& record : records) {
        for (const AuditEntry& entry : record.audit) {
            QString details = entry.details;
            details.replace(QLatin1Char(','), QLatin1Char(';'));
            // The three texts go into one arg() call, which fills them in a single pass; chained
            // calls would replace a "%5" inside an action's text.
            csv += QStringLiteral("%1,%2,%3,%4,%5,%6\n")
                       .arg(record.id)
                       .arg(record.page)
                       .arg(entry.ts)
                       .arg(csv_field(entry.action), csv_field(entry.source), csv_field(details));
        }
    }
    return csv;
}

}  // namespace pelmar::brain::tagging
