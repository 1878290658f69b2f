// The program's side of the signature functions: each loads the module once and calls the module's own.
#include <QCoreApplication>

#include "support/loadable/loadable_module.h"
#include "tools/signature/signature_tools.h"

namespace pelmar {

namespace {

LoadableModule& module() {
    static LoadableModule signature_tools(QStringLiteral("libpelmar_signature_tools.so"),
                                          QStringLiteral(PELMAR_SIGNATURE_TOOLS_PATH));
    return signature_tools;
}

// The module's table; null with the reason in `why` when it cannot be loaded.
const SignatureTools* tools(QString* why) {
    return module().api<const SignatureTools>(kSignatureToolsEntry, why);
}

QString unavailable(const char* what, const QString& why) {
    return QCoreApplication::translate("Signatures", what).arg(why);
}

}  // namespace

SigningOutcome sign_document(const SigningRequest& request) {
    QString why;
    if (const SignatureTools* t = tools(&why)) return t->sign_document(request);
    SigningOutcome outcome;
    outcome.error = unavailable("Signing is not available: its module could not be loaded (%1)", why);
    return outcome;
}

VerificationOutcome verify_signatures(const QString& path) {
    QString why;
    if (const SignatureTools* t = tools(&why)) return t->verify_signatures(path);
    VerificationOutcome outcome;
    outcome.error = unavailable("Signatures cannot be checked: their module could not be loaded (%1)", why);
    return outcome;
}

namespace cms {

LoadedIdentity load_pkcs12(const QByteArray& pkcs12, const QString& password) {
    QString why;
    if (const SignatureTools* t = tools(&why)) return t->load_pkcs12(pkcs12, password);
    LoadedIdentity identity;
    identity.error =
        unavailable("Certificates cannot be read: the signature module could not be loaded (%1)", why);
    return identity;
}

void IdentityDeleter::operator()(Identity* identity) const {
    // An identity only comes from the module, which is loaded by then.
    if (identity) tools(nullptr)->free_identity(identity);
}

}  // namespace cms

}  // namespace pelmar
