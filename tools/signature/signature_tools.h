#pragma once

// The signature tools live in a module of their own, loaded the first time a document is signed or its
// signatures checked: they bring the PDF writing library with its TLS stack, which would otherwise be loaded and
// relocated at every start of the program. The program calls the functions of signature_writer.h,
// signature_verifier.h and cms_support.h as before; its side of them loads the module and calls the module's
// own through this table.

#include <QByteArray>
#include <QString>

#include "tools/signature/cms_support.h"
#include "tools/signature/signature_verifier.h"
#include "tools/signature/signature_writer.h"

namespace pelmar {

struct SignatureTools {
    SigningOutcome (*sign_document)(const SigningRequest& request);
    VerificationOutcome (*verify_signatures)(const QString& path);
    cms::LoadedIdentity (*load_pkcs12)(const QByteArray& pkcs12, const QString& password);
    void (*free_identity)(cms::Identity* identity);
};

// The module's one exported function, which returns its table.
inline constexpr char kSignatureToolsEntry[] = "pelmar_signature_tools";

}  // namespace pelmar
