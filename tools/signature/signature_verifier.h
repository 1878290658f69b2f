#pragma once

#include <QList>
#include <QString>

#include "tools/signature/signature_records.h"

namespace pelmar {

struct VerificationOutcome {
    bool ok = false;
    QString error;  // the file is missing or is no readable PDF
    QList<DocumentSignature> signatures;
};

// Reads the PDF file at `path` and checks every signed signature field: the CMS signature over the byte
// ranges it names, and whether bytes were added after the signed ranges. Reads the file as it is on disk.
// Thread-safe (no shared state).
VerificationOutcome verify_signatures(const QString& path);

// A PDF date ("D:20240102030405+01'00'") as a time; invalid when it is not one.
QDateTime parse_pdf_date(const QString& text);

}  // namespace pelmar
