/*
 * Records command events in a fixed-size ring and turns them into lists, totals and JSON. Once
 * attach() has connected a router, its signals reach on_dispatched() or on_failed(), which build
 * an entry and pass it through record() into the ring. Reading goes through DebugRing::entries(),
 * which puts the slots back into age order; the filters, statistics and exports all build on that
 * copy. The enabled flag guards recording only, so reading, clearing and exporting work in either
 * state.
 */
#include "app/debug/debug_recorder.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <unistd.h>

#include "bus/command_router.h"
#include "bus/json_file.h"

namespace pelmar::debug {
namespace {

// Names the thread that calls it, so it has to run where the entry is made. An id of 255 gives
// "ff".
QString current_thread_hex() { return QString::number(static_cast<quint64>(gettid()), 16); }

QJsonObject entry_json(const DebugEntry& e) {
    return QJsonObject{
        {QStringLiteral("timestamp_ms"), e.timestamp_ms},
        {QStringLiteral("id"), static_cast<double>(e.id)},
        {QStringLiteral("command"), e.command},
        {QStringLiteral("source"), e.source},
        {QStringLiteral("handlers"), e.handlers},
        {QStringLiteral("thread"), e.thread},
        {QStringLiteral("elapsed_ms"), e.elapsed_ms},
        {QStringLiteral("success"), e.success},
        {QStringLiteral("error"), e.error},
    };
}

// Shared by both exports, so the ring's file and the manager's file agree on these fields.
// QJsonObject keeps its keys sorted, so the order written here does not decide the order in the
// file.
QJsonObject ring_document(const DebugRing& ring) {
    QJsonArray entries;
    for (const DebugEntry& e : ring.entries()) entries.append(entry_json(e));
    return QJsonObject{
        {QStringLiteral("generated"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)},
        {QStringLiteral("capacity"), ring.capacity()},
        {QStringLiteral("count"), ring.size()},
        {QStringLiteral("entries"), entries},
    };
}

}  // namespace

// capacity_ is declared before slots_, so the slots are sized from the clamped value. The minimum
// of 1 also keeps the modulo in push() from dividing by zero.
DebugRing::DebugRing(int capacity) : capacity_(qMax(1, capacity)), slots_(capacity_) {}

// write_pos_ is the next slot to fill. With capacity 3, pushing A, B, C, D leaves D, B, C in the
// slots, write_pos_ at 1 and count_ at 3.
void DebugRing::push(const DebugEntry& entry) {
    slots_[write_pos_] = entry;
    write_pos_ = (write_pos_ + 1) % capacity_;
    if (count_ < capacity_) ++count_;
}

// The slots keep their old contents until overwritten; nothing reads them, because entries() goes
// by count_. Both fields must be reset together, as a partly filled ring is read from slot 0.
void DebugRing::clear() {
    write_pos_ = 0;
    count_ = 0;
}

QList<DebugEntry> DebugRing::entries() const {
    QList<DebugEntry> out;
    out.reserve(count_);
    // In a full ring the next slot to overwrite holds the oldest entry. For slots D, B, C with
    // write_pos_ 1, the walk visits 1, 2, 0 and returns B, C, D.
    const int first = count_ < capacity_ ? 0 : write_pos_;
    for (int i = 0; i < count_; ++i) out.append(slots_.at((first + i) % capacity_));
    return out;
}

QList<DebugEntry> DebugRing::filtered(const QString& source) const {
    QList<DebugEntry> all = entries();
    if (source.isEmpty()) return all;
    all.removeIf([&](const DebugEntry& e) { return e.source != source; });
    return all;
}

QList<DebugEntry> DebugRing::since(qint64 timestamp_ms) const {
    QList<DebugEntry> all = entries();
    // Tests each entry instead of stopping at the first match, because record() and push_entry()
    // accept any timestamp and age order need not be time order.
    all.removeIf([&](const DebugEntry& e) { return e.timestamp_ms < timestamp_ms; });
    return all;
}

bool DebugRing::export_json(const QString& path) const {
    return json_file::write_object(path, ring_document(*this));
}

DebugStats compute_stats(const QList<DebugEntry>& entries) {
    DebugStats st;
    st.total = int(entries.size());
    for (const DebugEntry& e : entries) {
        if (!e.success) ++st.failed;
        st.total_ms += e.elapsed_ms;
        // The strict comparison lets the older entry win a tie: times 10, 30, 30 with ids 4, 7, 9
        // give slowest_ms 30, slowest_id 7 and total_ms 70.
        if (e.elapsed_ms > st.slowest_ms) {
            st.slowest_ms = e.elapsed_ms;
            st.slowest_id = e.id;
        }
    }
    return st;
}

DebugManager* DebugManager::instance() {
    static DebugManager manager;
    return &manager;
}

DebugManager::DebugManager(QObject* parent) : QObject(parent) {}

void DebugManager::set_enabled(bool on) {
    if (on == enabled_) return;
    enabled_ = on;
    emit enabled_changed(on);
}

void DebugManager::attach(CommandRouter* router) {
    if (!router) return;
    // Qt drops these connections by itself when the router or this object is destroyed.
    connect(router, &CommandRouter::dispatched, this, &DebugManager::on_dispatched);
    connect(router, &CommandRouter::failed, this, &DebugManager::on_failed);
}

void DebugManager::record(const DebugEntry& entry) {
    if (!enabled_) return;
    // Stored before the signal, so a directly connected receiver that reads entries() already
    // finds the new one.
    push_entry(entry);
    emit entry_added(entry);
}

void DebugManager::push_entry(const DebugEntry& entry) { ring_.push(entry); }

void DebugManager::clear() {
    ring_.clear();
    emit cleared();
}

bool DebugManager::export_json(const QString& path) const {
    // Starts from the ring's document and adds the totals, which cover just the entries still in
    // the ring, not those already replaced.
    QJsonObject doc = ring_document(ring_);
    const DebugStats st = stats();
    doc.insert(QStringLiteral("stats"), QJsonObject{
                                            {QStringLiteral("total"), st.total},
                                            {QStringLiteral("failed"), st.failed},
                                            {QStringLiteral("total_ms"), st.total_ms},
                                            {QStringLiteral("slowest_ms"), st.slowest_ms},
                                            {QStringLiteral("slowest_id"), static_cast<double>(st.slowest_id)},
                                        });
    return json_file::write_object(path, doc);
}

void DebugManager::on_dispatched(const Signal& s) {
    // record() checks the flag too; testing it here saves building an entry that would be dropped.
    if (!enabled_) return;
    DebugEntry e;
    // The time is taken when this slot runs, which for a queued signal is later than the dispatch
    // itself.
    e.timestamp_ms = QDateTime::currentMSecsSinceEpoch();
    e.id = s.id;
    e.source = s.source;
    e.thread = current_thread_hex();
    record(e);
}

void DebugManager::on_failed(CommandId id, const QString& reason) {
    if (!enabled_) return;
    DebugEntry e;
    e.timestamp_ms = QDateTime::currentMSecsSinceEpoch();
    e.id = id;
    // A fixed source name lets filtered() pick out the failures reported by the router; the id
    // still tells which command failed.
    e.source = QStringLiteral("router");
    e.success = false;
    e.error = reason;
    e.thread = current_thread_hex();
    record(e);
}

}  // namespace pelmar::debug
