/*
 * Records log messages in a process-wide list while a capture object lives. Qt takes a plain
 * function pointer as handler, so the list, its mutex and the previous handler are globals rather
 * than members. The handler runs on whichever thread logs, so each access to the list takes the
 * mutex.
 */
#include "tests/support/log_capture.h"

#include <QLoggingCategory>
#include <QMutex>

#include "support/logging/message_handler.h"

namespace pelmar::test {
namespace {

QMutex g_mutex;
QList<LogEntry> g_entries;
QtMessageHandler g_previous = nullptr;

void capture_handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    QMutexLocker lock(&g_mutex);
    g_entries.append({type, QString::fromLatin1(context.category ? context.category : "default"), message});
}

}  // namespace

LogCapture::LogCapture() {
    // Emptied before the handler goes in, so messages left by an earlier capture do not count.
    clear();
    g_previous = qInstallMessageHandler(capture_handler);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true\n*.info=true\n*.warning=true\n*.critical=true\n"));
}

LogCapture::~LogCapture() {
    qInstallMessageHandler(g_previous);
    QLoggingCategory::setFilterRules(QString::fromLatin1(kLogFilterRules));
}

QList<LogEntry> LogCapture::entries() const {
    QMutexLocker lock(&g_mutex);
    return g_entries;
}

bool LogCapture::contains(const QString& text) const { return count(text) > 0; }

int LogCapture::count(const QString& text) const {
    QMutexLocker lock(&g_mutex);
    int n = 0;
    for (const LogEntry& e : g_entries)
        if (e.message.contains(text)) ++n;
    return n;
}

void LogCapture::clear() {
    QMutexLocker lock(&g_mutex);
    g_entries.clear();
}

}  // namespace pelmar::test
