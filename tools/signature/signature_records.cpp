/*
 * Maps a signature status to its short translated text, in the translation context that the other
 * signature messages use; a value outside the enum gives an empty string.
 */
#include "tools/signature/signature_records.h"

#include <QCoreApplication>

namespace pelmar {

QString status_text(SignatureStatus status) {
    switch (status) {
        case SignatureStatus::Valid:
            return QCoreApplication::translate("Signatures", "Valid");
        case SignatureStatus::Invalid:
            return QCoreApplication::translate("Signatures", "Invalid");
        case SignatureStatus::ChangedAfterSigning:
            return QCoreApplication::translate("Signatures", "Document changed after signing");
    }
    return {};
}

}  // namespace pelmar
