#pragma once

#include <QSemaphore>
#include <QString>
#include <QStringList>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

#include "bridge/pdfium_bridge.h"

namespace pelmar::test {

// A bridge whose page texts are scripted (a null entry is a page without characters) and whose document
// "path" is any file the test names. Text extraction can be held at a gate to keep an index build mid-page.
class TextBridge : public PdfiumBridge {
public:
    QList<QString> texts;
    QString path;
    std::atomic<bool> gated{false};
    QSemaphore reached;  // released once per page text read
    QSemaphore gate;     // a gated extraction waits for one permit
    std::atomic<int> extractions{0};
    std::atomic<int> reader_nice{0};  // the nice value of the thread that last extracted a page

    bool is_open() const override { return !texts.isEmpty(); }
    int page_count() override { return int(texts.size()); }
    QString current_path() const override { return path; }
    QString searchable_page_text(int page) override {
        reader_nice.store(getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid))));
        reached.release();
        if (gated) gate.acquire();
        ++extractions;
        return page >= 0 && page < texts.size() ? texts[page] : QString();
    }
};

}  // namespace pelmar::test
