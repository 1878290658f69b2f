// The program's side of the signature functions: each loads the module once and calls the module's own.
#include <dlfcn.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <mutex>

#include "tools/signature/signature_tools.h"

namespace pelmar {

namespace {

constexpr char kModuleFile[] = "libpelmar_signature_tools.so";

struct LoadedTools {
    const SignatureTools* tools = nullptr;
    QString error;
};

// Beside the program first (where it is installed with it), then where the build put it. Only absolute
// paths: a bare name would be searched for along the library path.
QStringList module_candidates() {
    QStringList candidates;
    if (QCoreApplication::instance())
        candidates << QDir(QCoreApplication::applicationDirPath()).filePath(QLatin1String(kModuleFile));
    candidates << QStringLiteral(PELMAR_SIGNATURE_TOOLS_PATH);
    return candidates;
}

const LoadedTools& loaded_tools() {
    static LoadedTools loaded;
    static std::once_flag once;
    std::call_once(once, [] {
        QStringList reasons;
        for (const QString& path : module_candidates()) {
            if (!QFileInfo::exists(path)) continue;
            QString error;
            loaded.tools = load_signature_tools(path, &error);
            if (loaded.tools) return;
            reasons << error;
        }
        loaded.error = reasons.isEmpty() ? QStringLiteral("%1 was not found").arg(QLatin1String(kModuleFile))
                                         : reasons.join(QStringLiteral("; "));
    });
    return loaded;
}

QString unavailable(const char* what, const QString& why) {
    return QCoreApplication::translate("Signatures", what).arg(why);
}

}  // namespace

const SignatureTools* load_signature_tools(const QString& path, QString* error) {
    // Kept loaded for the life of the process: a signing job may still run in it.
    void* module = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        if (error) *error = QString::fromLocal8Bit(dlerror());
        return nullptr;
    }
    const auto entry = reinterpret_cast<SignatureToolsEntry>(dlsym(module, kSignatureToolsEntry));
    const SignatureTools* tools = entry ? entry() : nullptr;
    if (!tools && error) *error = QStringLiteral("%1 has no %2").arg(path, QLatin1String(kSignatureToolsEntry));
    return tools;
}

SigningOutcome sign_document(const SigningRequest& request) {
    const LoadedTools& loaded = loaded_tools();
    if (!loaded.tools) {
        SigningOutcome outcome;
        outcome.error = unavailable("Signing is not available: its module could not be loaded (%1)", loaded.error);
        return outcome;
    }
    return loaded.tools->sign_document(request);
}

VerificationOutcome verify_signatures(const QString& path) {
    const LoadedTools& loaded = loaded_tools();
    if (!loaded.tools) {
        VerificationOutcome outcome;
        outcome.error =
            unavailable("Signatures cannot be checked: their module could not be loaded (%1)", loaded.error);
        return outcome;
    }
    return loaded.tools->verify_signatures(path);
}

namespace cms {

LoadedIdentity load_pkcs12(const QByteArray& pkcs12, const QString& password) {
    const LoadedTools& loaded = loaded_tools();
    if (!loaded.tools) {
        LoadedIdentity identity;
        identity.error =
            unavailable("Certificates cannot be read: the signature module could not be loaded (%1)", loaded.error);
        return identity;
    }
    return loaded.tools->load_pkcs12(pkcs12, password);
}

void IdentityDeleter::operator()(Identity* identity) const {
    // An identity only comes from the module, which is loaded by then.
    if (identity) loaded_tools().tools->free_identity(identity);
}

}  // namespace cms

}  // namespace pelmar
