/*
 * Signs and checks PDF files on disk on behalf of tool commands. Signing and checking gather their
 * input during the command, then hand it to the one shared job, so their ok result with "running"
 * means started, not done. The job's outcome comes back as a variant map to on_finished, which
 * turns it into signals. Reading a certificate skips the job and answers within the command
 * itself.
 */
#include "handlers/sign_handler.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaMethod>

#include "support/ui_state/state_manager.h"
#include "bridge/ipdf_bridge.h"
#include "handlers/handler_support.h"
#include "handlers/payload_keys.h"
#include "handlers/tool_command_ids.h"
#include "tools/signature/cms_support.h"
#include "tools/signature/signature_verifier.h"
#include "tools/signature/signature_writer.h"

namespace pelmar {

namespace {

const QString kCertificate = QStringLiteral("certificate");
const QString kPassword = QStringLiteral("password");
const QString kSignatures = QStringLiteral("signatures");
const QString kSigner = QStringLiteral("signer");
const QString kSource = QStringLiteral("source");
const QString kTarget = QStringLiteral("target");

}  // namespace

SignHandler::SignHandler(IPdfBridge* bridge, ui_state::UIStateManager* state, QObject* parent)
    : ToolHandlerBase(bridge, state, parent) {
    qRegisterMetaType<DocumentSignature>();
    connect(&job_, &ToolJob::finished, this, &SignHandler::on_finished);
}

QString SignHandler::name() const {
    return QStringLiteral("SignHandler");
}

HandlerResult SignHandler::dispatch(const Signal& s) {
    switch (s.id) {
        case cmd::SIGN_ADD:
            return handle_add(s);
        case cmd::SIGN_VERIFY:
        case cmd::SIGN_VALIDATE_ALL:
        case 1189:  // signature information
            return handle_verify(s);
        case cmd::SIGN_CERTIFICATE:
            return handle_certificate(s);
        default:
            return fail(tr("This signature command is not available"));
    }
}

// A refusal goes out twice with the same text: as sign_error for listeners and as the result for
// the sender of the command.
HandlerResult SignHandler::fail(const QString& message) {
    emit sign_error(message);
    return unavailable(message);
}

// An empty return is the failure mark, and only then is the error text written; callers pass that
// text to fail().
QString SignHandler::saved_file(QString* error) const {
    if (!has_document()) {
        *error = tr("No document open");
        return {};
    }
    const QString path = bridge()->current_path();
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        *error = tr("Save the document first: signatures belong to a saved file");
        return {};
    }
    return path;
}

HandlerResult SignHandler::handle_add(const Signal& s) {
    QString error;
    const QString source = saved_file(&error);
    if (source.isEmpty()) return fail(error);
    // Signing and checking share job_, so a running check also refuses a new signature.
    if (job_.running()) return fail(tr("A signature is already being made or checked"));
    // The signer reads the file from disk, so edits held only in memory would be missing from the
    // signed copy.
    if (state() && state()->state_for_tab(command_tab()).modified) {
        return fail(tr("Save the document first: a signature covers the saved file, not unsaved changes"));
    }
    SigningRequest request;
    request.source = source;
    request.pkcs12_path = text(s, kCertificate);
    request.password = text(s, kPassword);
    request.target = text(s, payload_keys::kPath);
    request.reason = text(s, QStringLiteral("reason"));
    request.page = page(s);
    // With a listener, a missing value starts no job: the answer is ok with "asked", and signing
    // needs another command carrying both values. Without one the command fails, naming the
    // certificate first when both are missing. An empty password does not count as missing.
    if (request.pkcs12_path.isEmpty() || request.target.isEmpty()) {
        if (isSignalConnected(QMetaMethod::fromSignal(&SignHandler::signing_wanted))) {
            emit signing_wanted(command_tab(), source);
            return ok_result({{QStringLiteral("asked"), kCertificate}});
        }
        return fail(request.pkcs12_path.isEmpty() ? tr("Choose a certificate file to sign with")
                                                  : tr("Choose where to save the signed document"));
    }
    // The request is captured by value because this method returns while the job may still be
    // running.
    job_.start([request](JobControl&) {
        const SigningOutcome outcome = sign_document(request);
        if (!outcome.ok) return JobOutcome::failure(outcome.error);
        return JobOutcome::success({{kSource, request.source}, {kTarget, request.target}, {kSigner, outcome.signer}});
    });
    return ok_result({{payload_keys::kPath, request.target}, {QStringLiteral("running"), true}});
}

HandlerResult SignHandler::handle_verify(const Signal& s) {
    QString path = text(s, payload_keys::kPath);
    // A path in the payload is checked as given, even with no document open; the tab's file is
    // only the fallback.
    if (path.isEmpty()) {
        QString error;
        path = saved_file(&error);
        if (path.isEmpty()) return fail(error);
    }
    if (job_.running()) return fail(tr("A signature is already being made or checked"));
    job_.start([path](JobControl&) {
        const VerificationOutcome outcome = verify_signatures(path);
        if (!outcome.ok) return JobOutcome::failure(outcome.error);
        QVariantList list;
        // The outcome carries a variant map, so each record is wrapped here and unwrapped in
        // on_finished. A file without signatures succeeds with an empty list.
        for (const DocumentSignature& signature : outcome.signatures) list.append(QVariant::fromValue(signature));
        return JobOutcome::success({{payload_keys::kPath, path}, {kSignatures, list}});
    });
    return ok_result({{payload_keys::kPath, path}, {QStringLiteral("running"), true}});
}

void SignHandler::on_finished(bool ok, const QString& error, const QVariantMap& data) {
    if (!ok) {
        emit sign_error(error);
        return;
    }
    // Only a signing outcome holds the target key, so its presence tells the two jobs apart; a
    // check's outcome must not use it.
    if (data.contains(kTarget)) {
        emit document_signed(data.value(kSource).toString(), data.value(kTarget).toString(),
                             data.value(kSigner).toString());
        return;
    }
    QList<DocumentSignature> list;
    for (const QVariant& v : data.value(kSignatures).toList()) list.append(v.value<DocumentSignature>());
    emit signatures_listed(data.value(payload_keys::kPath).toString(), list);
}

HandlerResult SignHandler::handle_certificate(const Signal& s) {
    const QString path = text(s, payload_keys::kPath);
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) return fail(tr("The certificate file cannot be read"));
    const cms::LoadedIdentity loaded = cms::load_pkcs12(file.readAll(), text(s, kPassword));
    // Takes ownership at once, so the identity is released on every return; signing loads its own
    // from the request.
    const std::unique_ptr<cms::Identity, cms::IdentityDeleter> identity(loaded.identity);
    if (!identity) return fail(loaded.error);
    // Reached only after a successful load, so a failed attempt keeps the earlier path.
    certificate_path_ = path;
    emit certificate_loaded(loaded.subject);
    return ok_result({{payload_keys::kPath, path}, {QStringLiteral("subject"), loaded.subject}});
}

}  // namespace pelmar
