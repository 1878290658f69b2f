#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QtGlobal>

#include "bus/signal.h"

namespace pelmar {
class CommandRouter;
}

namespace pelmar::debug {

// One recorded command event. Entries made from the router's signals fill only timestamp_ms, id, source, thread,
// success and error; an entry handed to record() keeps whatever its producer filled in.
struct DebugEntry {
    qint64 timestamp_ms = 0;  // milliseconds since 1970-01-01 00:00 UTC
    CommandId id = 0;
    QString command;
    QString source;    // the Signal's source name, or "router" for a failure the router reported
    QString handlers;  // handler keys that received the command
    QString thread;    // the recording thread's OS id, lower-case hexadecimal
    qint64 elapsed_ms = 0;
    bool success = true;
    QString error;
};

// Totals over a list of entries. slowest_* stay 0 when no entry took a positive time; ties keep the older entry.
struct DebugStats {
    int total = 0;
    int failed = 0;
    qint64 total_ms = 0;
    qint64 slowest_ms = 0;
    CommandId slowest_id = 0;
};

// A fixed ring of entries: allocated once, so storing an entry copies into an existing slot and never grows.
// When full, each new entry replaces the oldest. One thread at a time.
class DebugRing {
public:
    // A capacity below 1 becomes 1.
    explicit DebugRing(int capacity);

    // Stores a copy of `entry`, replacing the oldest one when full.
    void push(const DebugEntry& entry);
    // Forgets every entry; the capacity stays.
    void clear();
    int size() const { return count_; }
    int capacity() const { return capacity_; }
    // Copies of the entries, oldest first.
    QList<DebugEntry> entries() const;
    // The entries whose source equals `source` exactly (case-sensitive); every entry for an empty `source`.
    QList<DebugEntry> filtered(const QString& source) const;
    // The entries stamped at or after `timestamp_ms`, oldest first.
    QList<DebugEntry> since(qint64 timestamp_ms) const;
    // Writes {"generated", "capacity", "count", "entries"} as indented JSON through a temporary file renamed over
    // `path`. False when the file could not be written completely (a missing folder, a full disk); an existing
    // file at `path` is then left as it was.
    bool export_json(const QString& path) const;

private:
    int capacity_;
    QList<DebugEntry> slots_;
    int write_pos_ = 0;
    int count_ = 0;
};

// Statistics over `entries`, walked oldest to newest.
DebugStats compute_stats(const QList<DebugEntry>& entries);

// The process-wide command debug recorder: a ring of the last 1000 command events that the router reports
// (dispatched or failed), plus entries handed to record(). Records only while enabled (off at first); what was
// recorded stays when it is switched off. GUI thread only; a router signal from another thread is delivered to
// this object's thread first.
class DebugManager : public QObject {
    Q_OBJECT
public:
    // The recorder, made on the first call (with no parent) and destroyed at process exit.
    static DebugManager* instance();

    explicit DebugManager(QObject* parent = nullptr);

    // Switches recording; emits enabled_changed only when the flag actually changes.
    void set_enabled(bool on);
    bool is_enabled() const { return enabled_; }
    // Records every later dispatched and failed report of `router`. Null does nothing; a second call adds a
    // second set of connections (each event is then recorded twice).
    void attach(CommandRouter* router);
    // While enabled: stores `entry` and emits entry_added. While disabled: nothing.
    void record(const DebugEntry& entry);
    // Stores `entry` whether enabled or not, without a signal.
    void push_entry(const DebugEntry& entry);
    // Forgets every entry and emits cleared.
    void clear();
    int size() const { return ring_.size(); }
    int capacity() const { return ring_.capacity(); }
    QList<DebugEntry> entries() const { return ring_.entries(); }
    DebugStats stats() const { return compute_stats(ring_.entries()); }
    QList<DebugEntry> filtered(const QString& source) const { return ring_.filtered(source); }
    // Writes {"generated", "capacity", "count", "stats", "entries"} as indented JSON, safely as
    // DebugRing::export_json does. False when the file could not be written completely.
    bool export_json(const QString& path) const;

signals:
    void entry_added(const pelmar::debug::DebugEntry& entry);
    void cleared();
    void enabled_changed(bool on);

private:
    void on_dispatched(const pelmar::Signal& s);
    void on_failed(pelmar::CommandId id, const QString& reason);

    bool enabled_ = false;
    DebugRing ring_{1000};
};

}  // namespace pelmar::debug

Q_DECLARE_METATYPE(pelmar::debug::DebugEntry)
