/*
 * Makes a repeatable set of parser inputs from a folder of seed files. Each readable seed yields
 * itself, seven truncated copies and the requested number of mutants, which get one to four random
 * changes each. Every file has a generator seeded from its own name, so the same folder gives the
 * same inputs on each run, and adding a seed leaves the mutants of the others unchanged.
 */
#include "tests/support/seed_corpus.h"

#include <QDir>
#include <QFile>

#include <cctype>
#include <random>

#include "tests/support/test_env.h"

namespace pelmar::test {

namespace {

// FNV-1a of the seed's name: a generator seed that does not change between runs, unlike qHash.
std::uint32_t stable_hash(const QString& text) {
    std::uint32_t hash = 2166136261u;
    for (const QChar c : text) hash = (hash ^ c.unicode()) * 16777619u;
    return hash;
}

// One local change at a position the generator picks.
void mutate_once(QByteArray& bytes, std::mt19937& rng) {
    // pick() takes a remainder by the size, so an empty input has to leave here; an earlier
    // removal can produce one.
    if (bytes.isEmpty()) return;
    auto pick = [&rng](qsizetype bound) { return qsizetype(rng() % std::uint32_t(bound)); };
    const qsizetype at = pick(bytes.size());
    switch (rng() % 5) {
        case 0:
            bytes[at] = char(rng() & 0xFF);
            break;
        case 1: {
            // Numbers carry offsets, lengths, counts and coordinates: the values parsers trust most.
            qsizetype start = at;
            while (start < bytes.size() && !std::isdigit(static_cast<unsigned char>(bytes[start]))) ++start;
            qsizetype end = start;
            while (end < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[end]))) ++end;
            static const char* const kNumbers[] = {"0", "-1", "4294967296", "99999999999", "2147483647"};
            // Digits are replaced from the first one at or after the position: "Size 42" can
            // become "Size 4294967296". With no digit up to the end, nothing changes.
            if (end > start) bytes.replace(start, end - start, kNumbers[rng() % 5]);
            break;
        }
        case 2:
            bytes.remove(at, 1 + pick(64));
            break;
        case 3:
            bytes.insert(at, bytes.mid(at, 1 + pick(64)));
            break;
        default:
            // The string has 20 characters, so offsets 0 to 17 always leave three to take; offset
            // 3 gives ">> ".
            bytes.insert(at, QByteArray(" ] >> endobj ( << [ ").mid(pick(18), 3));
            break;
    }
}

}  // namespace

QString kept_seed_folder() {
    return QDir(source_dir()).filePath(QStringLiteral("tests/fuzz_seeds"));
}

bool copy_seed_folder(const QString& from, const QString& to) {
    if (!QDir().mkpath(to)) return false;
    const QDir source(from);
    bool all = true;
    for (const QString& name : source.entryList(QDir::Files, QDir::Name)) {
        const QString target = QDir(to).filePath(name);
        // QFile::copy() refuses to overwrite, so an older copy has to go first.
        QFile::remove(target);
        // The copy stands before `all`, so one failure does not keep the remaining files from
        // being copied.
        all = QFile::copy(source.filePath(name), target) && all;
    }
    return all;
}

QList<SeedInput> corpus_from_folder(const QString& folder, int mutants) {
    QList<SeedInput> out;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QByteArray seed = file.readAll();
        out.append({name, seed});
        for (int eighth = 1; eighth <= 7; ++eighth) {
            // Six cuts at eighths, then one just short of the end: 80 bytes give 10, 20, 30, 40,
            // 50, 60 and 79.
            const qsizetype length = eighth == 7 ? seed.size() - 1 : seed.size() * eighth / 8;
            out.append({QStringLiteral("%1#cut%2").arg(name).arg(eighth), seed.left(length)});
        }
        std::mt19937 rng(stable_hash(name));
        for (int m = 0; m < mutants; ++m) {
            QByteArray bytes = seed;
            const int changes = 1 + int(rng() % 4);
            for (int c = 0; c < changes; ++c) mutate_once(bytes, rng);
            out.append({QStringLiteral("%1#mut%2").arg(name).arg(m), bytes});
        }
    }
    return out;
}

}  // namespace pelmar::test
