#pragma once

#include "brain/tagging/block_record.h"

#include <QHash>
#include <QString>

// The audit trail of a document's blocks as CSV: the header "id,page,timestamp_ms,action,source,details",
// then one line per audit entry, records in the table's iteration order and entries in trail order, every
// line ended by a line feed. Commas in the details become semicolons, as readers of older exports expect; any
// field that still holds a comma, a double quote, a carriage return or a line feed is written in double
// quotes with its quotes doubled, so no text (a user's reason, say) can split a row or add a column.
// Stateless; any thread.
namespace pelmar::brain::tagging {

// One CSV field, quoted only when it has to be.
QString csv_field(const QString& value);

QString audit_csv(const QHash<int, BlockRecord>& records);

}  // namespace pelmar::brain::tagging
