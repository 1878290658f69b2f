// A separate process around the atomic writer and the document open, for the tests of what a killed save
// leaves behind. Usage:
//   atomic_save_probe save-and-wait <path>   starts a save of <path>, prints WRITING and waits to be killed
//   atomic_save_probe open <path>            opens <path> as the program does, prints OPENED <pages>
//   atomic_save_probe save <path>            saves a few bytes over <path>, prints SAVED
//   atomic_save_probe rewrite <path>         rewrites <path> in QDF form as the save's clean-up does, prints
//                                            REWRITTEN (or NOT REWRITTEN); the PDF library is the test's
//                                            module, which holds the rewrite once written while <path>.held is
//                                            there
#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <cstdio>

#include "bridge/atomic_file.h"
#include "bridge/detail/file_objects.h"
#include "bridge/detail/qpdf_rewrite.h"
#include "bridge/pdfium_bridge.h"
#include "support/loadable/loadable_module.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) return 2;
    const QByteArray mode(argv[1]);
    const QString path = QString::fromLocal8Bit(argv[2]);
    if (argc != 3) return 2;
    if (mode == "rewrite") {
        pelmar::detail::object_reader_module().use_module_file(QStringLiteral(PELMAR_SLOW_OBJECT_READER_PATH));
        const bool done = pelmar::detail::rewrite_with_qpdf(path);
        std::puts(done ? "REWRITTEN" : "NOT REWRITTEN");
        return 0;
    }
    if (mode == "save-and-wait") {
        pelmar::AtomicFile file(path);
        const QByteArray bytes(200 * 1024, 'x');
        if (!file.open() || !file.write(bytes.constData(), bytes.size())) return 1;
        std::puts("WRITING");
        std::fflush(stdout);
        for (;;) ::pause();
    }
    if (mode == "open") {
        pelmar::PdfiumBridge bridge;
        if (!bridge.open(path)) return 1;
        std::printf("OPENED %d\n", bridge.page_count());
        return 0;
    }
    if (mode == "save") {
        if (!pelmar::write_file_atomically(path, QByteArray("%PDF-1.4\n% replaced\n"))) return 1;
        std::puts("SAVED");
        return 0;
    }
    return 2;
}
