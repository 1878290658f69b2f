#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <algorithm>
#include <functional>

#include "brain/tagging/tag_node.h"

// Detected headings judged against a document's own outline as qpdf reads it: the recall of outline levels
// 1-2 among the detected headings, heading precision (detected headings that are outline entries) and level
// agreement (matched headings whose level keeps the outline's ranking, up to one offset for the whole
// document). A heading matches an entry with the same title (numbers and "Chapter" labels aside) on the
// entry's page or the next. Shared by the structure corpus test and the detection benchmark.
namespace pelmar::test::outline {

using brain::tagging::TagNode;

struct OutlineEntry {
    QString title;
    int level = 1;
    int page = -1;  // 0-based
};

struct Scores {
    int outline_12 = 0;
    int found_12 = 0;
    int headings = 0;
    int true_headings = 0;
    int matched = 0;
    int level_agree = 0;
    double recall() const { return outline_12 ? double(found_12) / outline_12 : 0.0; }
    double precision() const { return headings ? double(true_headings) / headings : 0.0; }
    double levels() const { return matched ? double(level_agree) / matched : 0.0; }
};

// qpdf's JSON of the document; empty when qpdf is missing or fails.
inline QByteArray qpdf_outline_json(const QString& pdf) {
    if (QStandardPaths::findExecutable(QStringLiteral("qpdf")).isEmpty()) return {};
    QProcess p;
    p.start(QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-key=pages"),
                                     QStringLiteral("--json-key=outlines"), pdf});
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return {};
    return p.readAllStandardOutput();
}

// The document's outline as qpdf reads it: titles, depth and 0-based destination page.
inline QList<OutlineEntry> outline_of(const QString& pdf) {
    const QByteArray json = qpdf_outline_json(pdf);
    if (json.isEmpty()) return {};
    const QJsonObject root = QJsonDocument::fromJson(json).object();
    QHash<QString, int> page_of;
    const QJsonArray pages = root.value(QStringLiteral("pages")).toArray();
    for (int i = 0; i < pages.size(); ++i)
        page_of.insert(pages[i].toObject().value(QStringLiteral("object")).toString(), i);
    QList<OutlineEntry> out;
    std::function<void(const QJsonArray&, int)> walk = [&](const QJsonArray& items, int level) {
        for (const QJsonValue& v : items) {
            const QJsonObject o = v.toObject();
            OutlineEntry e;
            e.title = o.value(QStringLiteral("title")).toString();
            e.level = level;
            const QJsonValue from1 = o.value(QStringLiteral("destpageposfrom1"));
            if (from1.isDouble()) {
                e.page = from1.toInt() - 1;
            } else {
                QJsonValue dest = o.value(QStringLiteral("dest"));
                if (dest.isObject()) dest = dest.toObject().value(QStringLiteral("/D"));
                if (dest.isArray() && !dest.toArray().isEmpty())
                    e.page = page_of.value(dest.toArray().first().toString(), -1);
            }
            out.append(e);
            walk(o.value(QStringLiteral("kids")).toArray(), level + 1);
        }
    };
    walk(root.value(QStringLiteral("outlines")).toArray(), 1);
    return out;
}

// Letters and digits of a title without its number ("2.1", "A", "Chapter 3", "Appendix B").
inline QString title_key(const QString& text) {
    static const QRegularExpression label(QStringLiteral("^\\s*(chapter|appendix|part)\\s+\\w+[.:]?\\s*"),
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression number(QStringLiteral("^\\s*(\\d+(\\.\\d+)*|[A-Z](\\.\\d+)*)\\.?\\s+"));
    QString t = text.normalized(QString::NormalizationForm_KC);  // ligatures as letters: "ﬁ" is "fi"
    t.remove(label);
    t.remove(number);
    QString key;
    for (const QChar c : t)
        if (c.isLetterOrNumber()) key += c.toLower();
    return key;
}

inline bool same_title(const QString& heading, const OutlineEntry& entry) {
    const QString a = title_key(heading);
    const QString b = title_key(entry.title);
    if (a.isEmpty() || b.isEmpty()) return false;
    return a == b || (b.size() >= 6 && a.startsWith(b)) || (a.size() >= 6 && b.startsWith(a));
}

inline int heading_level(const TagNode& tag) {
    static const QRegularExpression h(QStringLiteral("^H([1-6])$"));
    const QRegularExpressionMatch m = h.match(tag.type);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

inline const OutlineEntry* entry_for(const TagNode& tag, const QList<OutlineEntry>& outline) {
    for (const OutlineEntry& e : outline) {
        if ((tag.page == e.page || tag.page == e.page + 1) && same_title(tag.text, e)) return &e;
    }
    return nullptr;
}

inline Scores score(const QList<TagNode>& tags, const QList<OutlineEntry>& outline) {
    Scores s;
    QList<const TagNode*> headings;
    for (const TagNode& t : tags)
        if (heading_level(t) > 0) headings.append(&t);
    s.headings = int(headings.size());
    QHash<int, int> offsets;  // detected level minus outline level -> count
    QList<QPair<int, int>> pairs;
    for (const TagNode* t : headings) {
        if (const OutlineEntry* e = entry_for(*t, outline)) {
            ++s.true_headings;
            pairs.append({heading_level(*t), e->level});
            ++offsets[heading_level(*t) - e->level];
        }
    }
    for (const OutlineEntry& e : outline) {
        if (e.level > 2) continue;
        ++s.outline_12;
        const bool found = std::any_of(headings.cbegin(), headings.cend(), [&](const TagNode* t) {
            return (t->page == e.page || t->page == e.page + 1) && same_title(t->text, e);
        });
        if (found) ++s.found_12;
    }
    int best = 0, best_count = -1;
    for (auto it = offsets.cbegin(); it != offsets.cend(); ++it)
        if (it.value() > best_count) best = it.key(), best_count = it.value();
    s.matched = int(pairs.size());
    for (const auto& [found, expected] : pairs) s.level_agree += found - expected == best ? 1 : 0;
    return s;
}

// The detected headings that match no outline entry, the matched ones whose level breaks the outline's
// ranking, and the outline's level 1-2 entries no heading matches, one line each ("extra H2 p.110 Time:",
// "level H1 for L2 p.5 Scanning", "missed L1 p.12 Introduction"), for reading where the figures fall short.
inline QStringList differences(const QList<TagNode>& tags, const QList<OutlineEntry>& outline) {
    QHash<int, int> offsets;
    for (const TagNode& t : tags)
        if (const OutlineEntry* e = heading_level(t) > 0 ? entry_for(t, outline) : nullptr)
            ++offsets[heading_level(t) - e->level];
    int best = 0, best_count = -1;
    for (auto it = offsets.cbegin(); it != offsets.cend(); ++it)
        if (it.value() > best_count) best = it.key(), best_count = it.value();
    QStringList out;
    QList<const TagNode*> headings;
    for (const TagNode& t : tags) {
        if (heading_level(t) == 0) continue;
        headings.append(&t);
        const OutlineEntry* e = entry_for(t, outline);
        if (!e)
            out << QStringLiteral("extra %1 p.%2 %3").arg(t.type).arg(t.page + 1).arg(t.text.left(80));
        else if (heading_level(t) - e->level != best)
            out << QStringLiteral("level %1 for L%2 p.%3 %4")
                       .arg(t.type)
                       .arg(e->level)
                       .arg(t.page + 1)
                       .arg(e->title);
    }
    for (const OutlineEntry& e : outline) {
        if (e.level > 2) continue;
        const bool found = std::any_of(headings.cbegin(), headings.cend(), [&](const TagNode* t) {
            return (t->page == e.page || t->page == e.page + 1) && same_title(t->text, e);
        });
        if (!found) out << QStringLiteral("missed L%1 p.%2 %3").arg(e.level).arg(e.page + 1).arg(e.title);
    }
    return out;
}

// The figures of one document in one line: "recall L1-2 a/b (x%), precision c/d (y%), levels e/f (z%)".
inline QString describe(const Scores& s) {
    return QStringLiteral("recall L1-2 %1/%2 (%3%), precision %4/%5 (%6%), levels %7/%8 (%9%)")
        .arg(s.found_12)
        .arg(s.outline_12)
        .arg(100.0 * s.recall(), 0, 'f', 0)
        .arg(s.true_headings)
        .arg(s.headings)
        .arg(100.0 * s.precision(), 0, 'f', 0)
        .arg(s.level_agree)
        .arg(s.matched)
        .arg(100.0 * s.levels(), 0, 'f', 0);
}

}  // namespace pelmar::test::outline
