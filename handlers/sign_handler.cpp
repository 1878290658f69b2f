#include "handlers/sign_handler.h"

#include "handlers/handler_support.h"
#include "handlers/payload_keys.h"
#include "handlers/tool_command_ids.h"

namespace pelmar {

namespace {

// Hardware and file key sources, and the long-term validation kinds; these ids have no table row.
const IdNames& key_source_by_id() {
    static const IdNames table = {{1170, "pkcs12"}, {1171, "pkcs11"}, {1172, "usb"}, {1173, "smartcard"}};
    return table;
}

const IdNames& validation_by_id() {
    static const IdNames table = {{1184, "ltv"}, {1185, "ocsp"}, {1186, "crl"}};
    return table;
}

}  // namespace

SignHandler::SignHandler(IPdfBridge* bridge, ui_state::UIStateManager* state, QObject* parent)
    : ToolHandlerBase(bridge, state, parent) {}

QString SignHandler::name() const {
    return QStringLiteral("SignHandler");
}

HandlerResult SignHandler::dispatch(const Signal& s) {
    switch (s.id) {
        case cmd::SIGN_ADD:
            return handle_add(s);
        case cmd::SIGN_REMOVE:
            return handle_remove(s);
        case cmd::SIGN_VERIFY:
            return handle_verify(s);
        case cmd::SIGN_TYPE:
            return ok_result({{payload_keys::kText, text(s, payload_keys::kText)}});
        case cmd::SIGN_UPLOAD:
        case cmd::SIGN_EXPORT:
            return ok_result({{payload_keys::kPath, text(s, payload_keys::kPath)}});
        case cmd::SIGN_CERTIFICATE:
            return handle_certificate(s);
        case cmd::SIGN_TIMESTAMP:
            return handle_timestamp(s);
        case 1169:
            return handle_tsa(s);
        case cmd::SIGN_VALIDATE_ALL:
            return handle_validate_all(s);
        default:
            break;
    }
    if (const auto kind = name_for(key_source_by_id(), s.id)) {
        return ok_result({{QStringLiteral("kind"), *kind}});
    }
    if (const auto kind = name_for(validation_by_id(), s.id)) {
        return handle_ltv(s, *kind);
    }
    return ok_result();
}

HandlerResult SignHandler::handle_add(const Signal& s) {
    if (!has_document()) {
        emit sign_error(QStringLiteral("No document open"));
        return error_result(QStringLiteral("No document"));
    }
    const int p = page(s);
    emit signature_added(p, rect(s));
    mark_modified();
    return ok_result({{payload_keys::kPage, p}});
}

HandlerResult SignHandler::handle_remove(const Signal& s) {
    const int p = page(s);
    emit signature_removed(p);
    mark_modified();
    return ok_result({{payload_keys::kPage, p}});
}

HandlerResult SignHandler::handle_verify(const Signal& s) {
    const int p = page(s);
    emit signature_verified(p, false);
    return ok_result({{payload_keys::kPage, p}, {QStringLiteral("valid"), false}});
}

HandlerResult SignHandler::handle_certificate(const Signal& s) {
    certificate_path_ = text(s, payload_keys::kPath);
    emit certificate_loaded(QStringLiteral("(stub subject)"));
    return ok_result({{payload_keys::kPath, certificate_path_}});
}

HandlerResult SignHandler::handle_timestamp(const Signal&) {
    const QDateTime now = QDateTime::currentDateTime();
    timestamp_enabled_ = true;
    emit timestamp_added(now);
    return ok_result({{QStringLiteral("timestamp"), now.toString(Qt::ISODate)}});
}

HandlerResult SignHandler::handle_tsa(const Signal& s) {
    const QString url = text(s, QStringLiteral("url"));
    timestamp_enabled_ = !url.isEmpty();
    return ok_result({{QStringLiteral("url"), url}});
}

HandlerResult SignHandler::handle_ltv(const Signal&, const QString& kind) {
    if (kind == QLatin1String("ltv")) {
        ltv_enabled_ = true;
    }
    return ok_result({{QStringLiteral("kind"), kind}});
}

HandlerResult SignHandler::handle_validate_all(const Signal&) {
    emit signatures_listed({});
    return ok_result();
}

}  // namespace pelmar
