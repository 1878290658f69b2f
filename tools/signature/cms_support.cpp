/*
 * Makes and checks detached CMS signatures with OpenSSL, and reads the signing identity from
 * PKCS#12 data. load_pkcs12 yields an Identity that sign_detached uses to sign bytes, while
 * check_detached takes a finished signature and the bytes it should cover. OpenSSL objects are
 * held by unique_ptr types that call the matching free function, so early returns release them.
 * Failures come back as translated text, and OpenSSL's error queue is cleared on the way so that
 * old entries do not linger in the thread.
 */
#include "tools/signature/cms_support.h"

#include <QCoreApplication>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <memory>

namespace pelmar::cms {

QString tr(const char* text) {
    return QCoreApplication::translate("Signatures", text);
}

namespace {

// Makes a deleter type out of a free function. The function's result is dropped, so BIO_free,
// which returns an int, fits as well.
template <auto Free>
struct Freer {
    template <class T>
    void operator()(T* p) const {
        Free(p);
    }
};
using Bio = std::unique_ptr<BIO, Freer<BIO_free>>;
using Cms = std::unique_ptr<CMS_ContentInfo, Freer<CMS_ContentInfo_free>>;
using Pkcs12 = std::unique_ptr<PKCS12, Freer<PKCS12_free>>;

// The BIO reads the array in place without copying, so `bytes` must outlive it.
Bio memory_bio(const QByteArray& bytes) {
    return Bio(BIO_new_mem_buf(bytes.constData(), int(bytes.size())));
}

QString common_name(X509* certificate) {
    if (!certificate) return {};
    X509_NAME* subject = X509_get_subject_name(certificate);
    char buffer[512] = {};
    if (X509_NAME_get_text_by_NID(subject, NID_commonName, buffer, sizeof buffer) > 0) {
        return QString::fromUtf8(buffer);
    }
    // Without a common name the whole subject is used. Given no buffer, OpenSSL allocates the line
    // itself, so it must go back through OPENSSL_free.
    std::unique_ptr<char, Freer<[](char* p) { OPENSSL_free(p); }>> line(X509_NAME_oneline(subject, nullptr, 0));
    return line ? QString::fromUtf8(line.get()) : QString();
}

}  // namespace

// Owns all three members. Each free call accepts null, so a partly filled identity can be
// destroyed too.
struct Identity {
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    STACK_OF(X509)* chain = nullptr;
    ~Identity() {
        EVP_PKEY_free(key);
        X509_free(certificate);
        sk_X509_pop_free(chain, X509_free);
    }
};

void IdentityDeleter::operator()(Identity* identity) const {
    delete identity;
}

CmsCheck check_detached(const QByteArray& der, const QByteArray& signed_bytes) {
    CmsCheck check;
    // The decoder advances the pointer it is given, hence a separate one. It stops at the end of
    // the DER structure, so zero padding after the signature does no harm.
    const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    Cms cms(d2i_CMS_ContentInfo(nullptr, &p, long(der.size())));
    if (!cms) {
        check.detail = tr("The signature data cannot be read");
        return check;
    }
    // The signer is taken from the certificates inside the signature; whether anyone trusts that certificate
    // is a separate question this check does not answer.
    Bio data = memory_bio(signed_bytes);
    // CMS_BINARY hashes the bytes as they are, without line end conversion; sign_detached uses the
    // same flag.
    const int verified = CMS_verify(cms.get(), nullptr, nullptr, data.get(), nullptr,
                                    CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY);
    ERR_clear_error();
    STACK_OF(CMS_SignerInfo)* infos = CMS_get0_SignerInfos(cms.get());
    // CMS_verify can fail before it has matched signers to certificates. Matching them here lets
    // the signer be named and its signature tested below.
    if (CMS_set1_signers_certs(cms.get(), nullptr, 0) < 0) ERR_clear_error();
    X509* signer = nullptr;
    const int count = infos ? sk_CMS_SignerInfo_num(infos) : 0;
    if (count > 0) {
        // Borrowed from `cms`, so it must not be freed. With several signers only the first is
        // named.
        CMS_SignerInfo_get0_algs(sk_CMS_SignerInfo_value(infos, 0), nullptr, &signer, nullptr, nullptr);
    }
    check.signer = common_name(signer);
    if (verified == 1) {
        check.status = SignatureStatus::Valid;
        check.detail = tr("The signature covers the signed bytes unchanged");
        return check;
    }
    // CMS_verify failed: either the signature itself is bad, or it is sound and the signed bytes' digest no
    // longer matches the one it carries (the document changed).
    bool signature_sound = count > 0;
    for (int i = 0; i < count; ++i) {
        // Tests the signature over the signed attributes, which carry the content's digest,
        // without reading the content. One failing signer is enough to make the result Invalid.
        signature_sound = signature_sound && CMS_SignerInfo_verify(sk_CMS_SignerInfo_value(infos, i)) == 1;
    }
    ERR_clear_error();
    if (signature_sound) {
        check.status = SignatureStatus::ChangedAfterSigning;
        check.detail = tr("The document's signed bytes were changed after signing");
    } else {
        check.detail = tr("The signature does not verify");
    }
    return check;
}

LoadedIdentity load_pkcs12(const QByteArray& pkcs12, const QString& password) {
    LoadedIdentity loaded;
    Bio bio = memory_bio(pkcs12);
    Pkcs12 p12(d2i_PKCS12_bio(bio.get(), nullptr));
    if (!p12) {
        ERR_clear_error();
        loaded.error = tr("The file is not a certificate file (PKCS#12)");
        return loaded;
    }
    auto identity = std::make_unique<Identity>();
    const QByteArray pass = password.toUtf8();
    if (PKCS12_parse(p12.get(), pass.constData(), &identity->key, &identity->certificate, &identity->chain) != 1) {
        ERR_clear_error();
        loaded.error = tr("The password does not open this certificate file");
        return loaded;
    }
    if (!identity->key || !identity->certificate) {
        loaded.error = tr("The certificate file holds no private key and certificate");
        return loaded;
    }
    loaded.subject = common_name(identity->certificate);
    // Until here the unique_ptr frees the identity on each early return; from now on the caller
    // must.
    loaded.identity = identity.release();
    return loaded;
}

QByteArray sign_detached(const Identity& identity, const QByteArray& data, QString* error) {
    Bio bio = memory_bio(data);
    Cms cms(CMS_sign(identity.certificate, identity.key, identity.chain, bio.get(), CMS_DETACHED | CMS_BINARY));
    if (!cms) {
        ERR_clear_error();
        if (error) *error = tr("The signature could not be made with this certificate");
        return {};
    }
    unsigned char* der = nullptr;
    // With a null output pointer OpenSSL allocates the buffer, which is copied and then freed
    // below.
    const int length = i2d_CMS_ContentInfo(cms.get(), &der);
    if (length <= 0) {
        if (error) *error = tr("The signature could not be encoded");
        return {};
    }
    QByteArray bytes(reinterpret_cast<const char*>(der), length);
    OPENSSL_free(der);
    return bytes;
}

}  // namespace pelmar::cms
