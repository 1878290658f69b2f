#pragma once

#include <QList>
#include <QObject>

#include "tools/signature/signature_records.h"
#include "ui/tool_flows/flow_context.h"

namespace pelmar {
class SignHandler;
}

namespace pelmar::ui::tool_flows {

// Tools › Sign: Add Signature asks for the certificate file, its password and where the signed copy goes, then
// reports who signed; Verify Signature lists the document's signatures with signer, time and status.
class SignFlow : public QObject {
    Q_OBJECT
public:
    SignFlow(SignHandler* handler, FlowContext context, QObject* parent = nullptr);

private:
    void ask_signing(int tab, const QString& source);
    void show_signatures(const QString& path, const QList<DocumentSignature>& list);

    SignHandler* handler_;
    FlowContext context_;
};

}  // namespace pelmar::ui::tool_flows
