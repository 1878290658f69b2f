#pragma once

#include <QDateTime>
#include <QList>
#include <QRectF>

#include "handlers/tool_handler_base.h"

namespace pelmar {

// One signature of a document. No signature engine is present, so every list of them is empty.
struct SignatureInfo {
    int page = 0;
    QRectF rect;
    QString signer;
    QString reason;
    QString location;
    QDateTime signed_at;
    QString certificate_subject;
    bool valid = false;
    bool timestamped = false;
};

// Handler "sign": the signature commands. Announces placed, removed and verified signatures, a loaded
// certificate and a time stamp, and marks the document modified on place and remove. Nothing is signed or
// verified cryptographically (every verification reports not valid), drawn or written.
class SignHandler : public ToolHandlerBase {
    Q_OBJECT
public:
    explicit SignHandler(IPdfBridge* bridge = nullptr, ui_state::UIStateManager* state = nullptr,
                         QObject* parent = nullptr);

    // "SignHandler".
    QString name() const override;
    QString certificate_path() const { return certificate_path_; }
    bool ltv_enabled() const { return ltv_enabled_; }
    bool timestamp_enabled() const { return timestamp_enabled_; }

signals:
    void signature_added(int page, const QRectF& rect);
    void signature_removed(int page);
    void signature_verified(int page, bool valid);
    void signatures_listed(const QList<pelmar::SignatureInfo>& list);
    void certificate_loaded(const QString& subject);
    void timestamp_added(const QDateTime& ts);
    void sign_error(const QString& msg);

protected:
    HandlerResult dispatch(const Signal& s) override;

private:
    HandlerResult handle_add(const Signal& s);
    HandlerResult handle_remove(const Signal& s);
    HandlerResult handle_verify(const Signal& s);
    HandlerResult handle_certificate(const Signal& s);
    HandlerResult handle_timestamp(const Signal& s);
    HandlerResult handle_tsa(const Signal& s);
    HandlerResult handle_ltv(const Signal& s, const QString& kind);
    HandlerResult handle_validate_all(const Signal& s);

    QString certificate_path_;
    bool ltv_enabled_ = false;
    bool timestamp_enabled_ = false;
};

}  // namespace pelmar
