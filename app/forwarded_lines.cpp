/*
 * Turns bytes that arrive in arbitrary pieces into text lines: append() gathers up to each line
 * feed, end_line() counts and stores the line, and finish() ends a remainder. A refusal discards
 * the lines already stored.
 */
#include "app/forwarded_lines.h"

#include <QDebug>

namespace pelmar::app {

bool ForwardedLineBuffer::append(QByteArrayView bytes) {
    qsizetype pos = 0;
    while (!refused_ && pos < bytes.size()) {
        const qsizetype nl = bytes.indexOf('\n', pos);
        const qsizetype end = nl < 0 ? bytes.size() : nl;
        if (!current_too_long_) {
            // Checked before copying, so current_ never grows past the limit.
            if (current_.size() + (end - pos) > kMaxLineBytes) {
                current_too_long_ = true;
                current_.clear();
            } else {
                current_.append(bytes.sliced(pos, end - pos));
            }
        }
        if (nl < 0) break;
        end_line();
        pos = nl + 1;
    }
    return !refused_;
}

void ForwardedLineBuffer::end_line() {
    // Blank and over-long lines count too: the 1001st refuses the connection.
    if (++line_count_ > kMaxLines) {
        qWarning() << "[AppInstance] more than" << kMaxLines << "lines on one connection — refused";
        refused_ = true;
        lines_.clear();
        current_.clear();
        return;
    }
    if (current_too_long_) {
        qWarning() << "[AppInstance] line longer than" << kMaxLineBytes << "bytes — dropped";
    } else {
        // Decoded only when whole, so a character split between reads survives.
        const QString text = QString::fromUtf8(current_).trimmed();
        if (!text.isEmpty()) lines_.append(text);
    }
    current_.clear();
    current_too_long_ = false;
}

void ForwardedLineBuffer::finish() {
    if (!refused_ && (current_too_long_ || !current_.isEmpty())) end_line();
}

}  // namespace pelmar::app
