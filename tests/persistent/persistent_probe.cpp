// Runs one cache operation in its own process and prints the outcome on one line, so that a test can run it
// as another user, under a file-size limit, or without a reachable Secret Service.
//   persistent_probe write <path> <plaintext bytes> [file-size limit]   -> the StorageError number
//   persistent_probe read <path>                                         -> the StorageError number
//   persistent_probe keystore <hash>  -> "available=<0|1> load=<code> store=<code> obtain=<reason>
//   no_store=<0|1> ms=<elapsed>"
//   persistent_probe removeall <hash> <hash>  -> "stored=<code> <code> remove_all=<code> left=<0|1> <0|1>"
//   (stores a key under each hash, removes every key of the service, and tells which entries are left)
#include <sys/resource.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <csignal>
#include <cstdio>

#include "core/persistent/crypto/crypto_key.h"
#include "core/persistent/crypto/document_key.h"
#include "core/persistent/storage/encrypted_file.h"

using namespace pelmar::core::persistent;

namespace {

const QByteArray kKey(32, 'k');

int print_code(storage::StorageError code) {
    std::printf("%d\n", static_cast<int>(code));
    return 0;
}

int keystore(const QString& hash) {
    QElapsedTimer timer;
    timer.start();
    const bool available = crypto::CryptoKey::is_keychain_available();
    crypto::CryptoKeyError load = crypto::CryptoKeyError::Ok;
    crypto::CryptoKey::load(hash, &load);
    const crypto::CryptoKeyError store = crypto::CryptoKey::store(hash, kKey);
    const crypto::DocumentKeyResult obtained = crypto::DocumentKey::obtain(hash);
    std::printf("available=%d load=%d store=%d obtain=%s no_store=%d ms=%lld\n", available ? 1 : 0,
                static_cast<int>(load), static_cast<int>(store), qPrintable(obtained.error),
                obtained.no_key_store ? 1 : 0, static_cast<long long>(timer.elapsed()));
    return 0;
}

int remove_all(const QString& first, const QString& second) {
    const crypto::CryptoKeyError stored_first = crypto::CryptoKey::store(first, kKey);
    const crypto::CryptoKeyError stored_second = crypto::CryptoKey::store(second, kKey);
    const crypto::CryptoKeyError removed = crypto::CryptoKey::remove_all();
    std::printf("stored=%d %d remove_all=%d left=%d %d\n", static_cast<int>(stored_first),
                static_cast<int>(stored_second), static_cast<int>(removed),
                crypto::CryptoKey::exists(first) ? 1 : 0, crypto::CryptoKey::exists(second) ? 1 : 0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 4 && args[1] == QLatin1String("write")) {
        if (args.size() >= 5) {
            // A short write under a file-size limit must come back as an error, not kill the process.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlim_t limit = args[4].toULongLong();
            const rlimit rl{limit, limit};
            setrlimit(RLIMIT_FSIZE, &rl);
        }
        return print_code(storage::EncryptedFile(kKey).write(args[2], QByteArray(args[3].toInt(), 'p')));
    }
    if (args.size() >= 3 && args[1] == QLatin1String("read")) {
        storage::StorageError code = storage::StorageError::Ok;
        storage::EncryptedFile(kKey).read(args[2], &code);
        return print_code(code);
    }
    if (args.size() >= 3 && args[1] == QLatin1String("keystore")) return keystore(args[2]);
    if (args.size() >= 4 && args[1] == QLatin1String("removeall")) return remove_all(args[2], args[3]);
    std::fprintf(stderr, "usage: persistent_probe write|read|keystore|removeall ...\n");
    return 2;
}
