// The module's side: its table holds the module's own implementations.
#include "tools/signature/signature_tools.h"

extern "C" __attribute__((visibility("default"))) const pelmar::SignatureTools* pelmar_signature_tools() {
    static const pelmar::SignatureTools tools{
        &pelmar::sign_document,
        &pelmar::verify_signatures,
        &pelmar::cms::load_pkcs12,
        [](pelmar::cms::Identity* identity) { pelmar::cms::IdentityDeleter{}(identity); },
    };
    return &tools;
}
