#pragma once

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>

namespace pelmar {

// What the check of one signature found.
enum class SignatureStatus {
    Valid,                // the signature matches the bytes it signed, and nothing was added after them
    Invalid,              // the signature itself does not verify (damaged, or not made by its certificate)
    ChangedAfterSigning,  // the signature is sound but the document's bytes differ from what was signed
};

// One signature of a document, as verification reads it.
struct DocumentSignature {
    QString field;      // the signature field's full name
    QString signer;     // the signing certificate's common name (or whole subject when it has none)
    QDateTime signed_at;  // the signing time the signature dictionary records; invalid when none
    QString reason;
    SignatureStatus status = SignatureStatus::Invalid;
    QString detail;  // why the status is what it is, for the user
};

// A short user text for a status: "Valid", "Invalid", "Document changed after signing".
QString status_text(SignatureStatus status);

}  // namespace pelmar

Q_DECLARE_METATYPE(pelmar::DocumentSignature)
