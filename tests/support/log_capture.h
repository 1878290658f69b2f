#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

// The program's own message handler discards everything, so tests that assert on log lines install this
// instead. While a LogCapture lives, every category's messages of every type are recorded (GUI thread or not);
// on destruction the previous handler comes back and the program's filter rules are set again.
namespace pelmar::test {

struct LogEntry {
    QtMsgType type;
    QString category;
    QString message;
};

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QList<LogEntry> entries() const;
    // True when some recorded message contains `text` (case-sensitive).
    bool contains(const QString& text) const;
    // Number of recorded messages containing `text`.
    int count(const QString& text) const;
    void clear();
};

}  // namespace pelmar::test
