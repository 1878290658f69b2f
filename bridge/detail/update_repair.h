#pragma once

#include <QString>

// The engine's update after the bytes of a file with cross-reference streams, as it writes one for an
// encrypted file: its closing cross-reference stream lacks /Type /XRef, the entry for itself and the `endobj`
// after its data, so other readers find no cross-reference data at all. Works on a written file, any thread.
namespace pelmar::detail {

// Mends the update appended after the first `kept_size` bytes of the file at `path` in place, when its last
// object is a cross-reference stream written so: it gets its /Type, its own entry (stored data only) and its
// `endobj`. Nothing before that object moves, so every offset stays true. True when the file was mended;
// false when it had nothing to mend or could not be rewritten (it is then as it was).
bool mend_appended_xref_stream(const QString& path, qint64 kept_size);

}  // namespace pelmar::detail
