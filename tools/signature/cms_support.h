#pragma once

#include <QByteArray>
#include <QString>

#include "tools/signature/signature_records.h"

namespace pelmar::cms {

// The signature tools' messages, in the one translation context they share.
QString tr(const char* text);

// The outcome of checking a detached CMS signature over `signed_bytes`.
struct CmsCheck {
    SignatureStatus status = SignatureStatus::Invalid;
    QString signer;
    QString detail;
};
CmsCheck check_detached(const QByteArray& der, const QByteArray& signed_bytes);

// A signing identity read from a PKCS#12 file.
struct Identity;
struct IdentityDeleter {
    void operator()(Identity* identity) const;
};

struct LoadedIdentity {
    Identity* identity = nullptr;  // owned by the caller through IdentityDeleter; null on failure
    QString subject;               // the certificate's common name
    QString error;
};
LoadedIdentity load_pkcs12(const QByteArray& pkcs12, const QString& password);

// A detached CMS signature (DER) of `data` made with `identity`, carrying the certificate and its chain; empty
// on failure with `error` set.
QByteArray sign_detached(const Identity& identity, const QByteArray& data, QString* error);

}  // namespace pelmar::cms
