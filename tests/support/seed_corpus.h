#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Inputs of the fuzz-style tests: a seed folder of PDF files plus variants derived from each seed. The
// variants are the same on every run (a fixed-seed generator), so a failing input repeats and can be kept as
// a new seed.
namespace pelmar::test {

// One input: a name for failure messages ("<seed>", "<seed>#cut3", "<seed>#mut7") and its bytes.
struct SeedInput {
    QString name;
    QByteArray bytes;
};

// The small hand-made PDFs kept in tests/fuzz_seeds (a form XObject, an inline image, a file without a
// cross-reference table).
QString kept_seed_folder();

// Copies every file of `from` into `to` (created when missing); true when all were copied.
bool copy_seed_folder(const QString& from, const QString& to);

// Every file of `folder` in name order, each followed by its variants: the file cut at seven lengths between
// an eighth and all but its last byte, then `mutants` copies with one to four local changes each (a byte
// replaced, a number made huge or negative, a run deleted or repeated).
QList<SeedInput> corpus_from_folder(const QString& folder, int mutants);

}  // namespace pelmar::test
