#pragma once

#include <QString>

namespace pelmar {

// What to sign and with what: the PDF at `source` signed with the PKCS#12 identity at `pkcs12_path`, written to
// `target` (which may be `source`).
struct SigningRequest {
    QString source;
    QString target;
    QString pkcs12_path;
    QString password;
    QString reason;
    int page = 0;  // the page the (invisible) signature field belongs to
};

struct SigningOutcome {
    bool ok = false;
    QString error;
    QString signer;  // the certificate's common name
};

// Signs as an incremental update: the source's bytes are copied unchanged and followed by a signature value,
// an invisible signature field on `page`, the catalogue (or form) and page (or annotation list) objects that
// now name the field, a cross-reference section and a trailer pointing back at the previous one. The signature
// is a detached CMS over every byte but its own placeholder. The target is written atomically. Thread-safe.
SigningOutcome sign_document(const SigningRequest& request);

}  // namespace pelmar
