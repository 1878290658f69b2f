#pragma once

#include <QList>
#include <QRectF>

#include "handlers/tool_handler_base.h"
#include "handlers/tool_job.h"
#include "tools/signature/signature_records.h"

namespace pelmar {

// Handler "sign": digital signatures of the tab's saved file. SIGN_VERIFY (and SIGN_VALIDATE_ALL, SIGN_INFO)
// lists each signature with its signer, time and status; SIGN_ADD signs the saved file with a PKCS#12
// identity ("certificate", "password") into "path" as an incremental update, after asking for what is missing
// (signing_wanted) when someone listens. Both run off the GUI thread. SIGN_CERTIFICATE reads an identity and
// reports its subject. Commands without a signing engine behind them (drawn, typed and image signatures,
// removal, time stamps, long-term validation, hardware keys) answer ok false.
class SignHandler : public ToolHandlerBase {
    Q_OBJECT
public:
    explicit SignHandler(IPdfBridge* bridge = nullptr, ui_state::UIStateManager* state = nullptr,
                         QObject* parent = nullptr);

    // "SignHandler".
    QString name() const override;
    QString certificate_path() const { return certificate_path_; }
    bool running() const { return job_.running(); }
    // Blocks until a running check or signing has delivered its outcome; for tests.
    void wait() { job_.wait(); }

signals:
    // The user is to choose a certificate file, its password and where the signed document goes.
    void signing_wanted(int tab, const QString& source);
    // The saved file `path` was signed into `target` by `signer`.
    void document_signed(const QString& path, const QString& target, const QString& signer);
    // The signatures of the checked file (empty: it has none).
    void signatures_listed(const QString& path, const QList<pelmar::DocumentSignature>& list);
    void certificate_loaded(const QString& subject);
    void sign_error(const QString& msg);

protected:
    HandlerResult dispatch(const Signal& s) override;

private:
    HandlerResult handle_add(const Signal& s);
    HandlerResult handle_verify(const Signal& s);
    HandlerResult handle_certificate(const Signal& s);
    HandlerResult fail(const QString& message);
    // The tab's saved file, or empty after fail() when there is none to work on.
    QString saved_file(QString* error) const;
    void on_finished(bool ok, const QString& error, const QVariantMap& data);

    QString certificate_path_;
    ToolJob job_;
};

}  // namespace pelmar
