#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringList>

namespace pelmar::app {

// Collects the bytes one client sends over the single-instance channel and splits them into lines once the
// client has disconnected, so that a line cut between two reads is still one line. The input comes from
// outside the process and is bounded: a line longer than kMaxLineBytes is dropped (its bytes are not even kept),
// and a connection that sends more than kMaxLines lines is refused as a whole.
class ForwardedLineBuffer {
public:
    static constexpr qsizetype kMaxLineBytes = 4096;
    static constexpr int kMaxLines = 1000;

    // Adds received bytes. Returns false once the connection has been refused (then nothing more is kept).
    bool append(QByteArrayView bytes);
    // Ends the last line when the client sent no final line feed. Call once, when the client has disconnected.
    void finish();
    // True once more than kMaxLines lines arrived.
    bool refused() const { return refused_; }
    // The lines ended so far, decoded as UTF-8 with white space trimmed at both ends; empty and over-long lines
    // are left out. Empty when refused.
    QStringList lines() const { return lines_; }

private:
    void end_line();

    QStringList lines_;
    QByteArray current_;
    bool current_too_long_ = false;
    int line_count_ = 0;
    bool refused_ = false;
};

}  // namespace pelmar::app
