#include "bridge/detail/set_aside.h"

#include <QJsonArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include "bridge/detail/engine_marks.h"
#include "bridge/detail/engine_util.h"
#include "bridge/detail/own_appearance.h"

namespace pelmar::detail {

namespace {

const QString kSetAside = QStringLiteral("/") + QLatin1String(kSetAsideKey);

QString set_aside_mark_of(FPDF_ANNOTATION annot) {
    if (!FPDFAnnot_HasKey(annot, kSetAsideKey)) return {};
    return read_utf16([annot](void* buffer, unsigned long bytes) {
        return FPDFAnnot_GetStringValue(annot, kSetAsideKey, static_cast<FPDF_WCHAR*>(buffer), bytes);
    });
}

// The token and flags a mark holds; a token of 0 for anything else.
std::pair<qint64, int> set_aside_parsed(const QString& mark) {
    const QStringList parts = mark.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 2) return {0, 0};
    bool token_ok = false, flags_ok = false;
    const qint64 token = parts[0].toLongLong(&token_ok);
    const int flags = parts[1].toInt(&flags_ok);
    return token_ok && flags_ok && token > 0 ? std::pair{token, flags} : std::pair<qint64, int>{0, 0};
}

// The text of a string of qpdf's JSON ("u:" text; "b:" bytes read as Latin-1).
QString set_aside_mark_text(const QJsonValue& value) {
    const QString text = value.toString();
    if (text.startsWith(QLatin1String("u:"))) return text.mid(2);
    if (text.startsWith(QLatin1String("b:")))
        return QString::fromLatin1(QByteArray::fromHex(text.mid(2).toLatin1()));
    return {};
}

// `annots` without the annotations set aside (named by a reference in `gone`, or written in the array
// itself, as the engine writes the annotations it makes) and their pop-ups, and without the mark of one
// written there that came back; nothing when it holds neither.
std::optional<QJsonArray> annots_without(const QJsonArray& annots, QSet<QString> gone) {
    for (const QJsonValue& entry : annots) {
        if (!entry.isObject() || !is_set_aside(entry.toObject())) continue;
        const QJsonValue popup = entry.toObject().value(QStringLiteral("/Popup"));
        if (popup.isString()) gone.insert(popup.toString());
    }
    QJsonArray kept;
    bool changed = false;
    for (const QJsonValue& entry : annots) {
        if ((entry.isString() && gone.contains(entry.toString())) ||
            (entry.isObject() && is_set_aside(entry.toObject()))) {
            changed = true;
            continue;
        }
        if (!entry.isObject()) {
            kept.append(entry);
            continue;
        }
        // One brought back keeps an empty mark, which the file does not.
        QJsonObject annot = entry.toObject();
        changed = drop_set_aside_key(annot) || changed;
        kept.append(annot);
    }
    return changed ? std::optional<QJsonArray>(kept) : std::nullopt;
}

// "obj:N G R" -> "N G R".
QString set_aside_reference(const QString& key) {
    return key.startsWith(QLatin1String("obj:")) ? key.mid(4) : QString();
}

}  // namespace

bool set_aside(FPDF_ANNOTATION annot, qint64 token) {
    if (token <= 0) return false;
    const int flags = FPDFAnnot_HasKey(annot, "F") ? FPDFAnnot_GetFlags(annot) : -1;
    const QString mark = QStringLiteral("%1 %2").arg(token).arg(flags);
    if (!FPDFAnnot_SetStringValue(annot, kSetAsideKey, to_widestring(mark).constData())) return false;
    return FPDFAnnot_SetFlags(annot, std::max(flags, 0) | kAnnotHidden);
}

qint64 set_aside_token(FPDF_ANNOTATION annot) {
    return set_aside_parsed(set_aside_mark_of(annot)).first;
}

bool bring_back(FPDF_ANNOTATION annot) {
    const auto [token, flags] = set_aside_parsed(set_aside_mark_of(annot));
    if (token == 0) return false;
    // Where the file had no /F, the /F 0 written here is left out by a save's clean-up.
    if (!FPDFAnnot_SetFlags(annot, std::max(flags, 0))) return false;
    return FPDFAnnot_SetStringValue(annot, kSetAsideKey, to_widestring(QString()).constData());
}

int leave_out_set_aside(FPDF_PAGE page, QList<int>* kept) {
    int left_out = 0;
    QList<int> staying;  // the indices as they were, of those still on the page
    for (int i = 0; i < FPDFPage_GetAnnotCount(page); ++i) staying.append(i);
    // From the end, so that removing one never moves an annotation still to be looked at; a pop-up listed
    // after its annotation has been looked at already, and one listed before it is found by its index.
    for (int i = FPDFPage_GetAnnotCount(page) - 1; i >= 0; --i) {
        if (i >= FPDFPage_GetAnnotCount(page)) continue;
        int popup = -1;
        {
            EngineAnnot annot(FPDFPage_GetAnnot(page, i));
            if (!annot || set_aside_token(annot.get()) == 0) continue;
            EngineAnnot linked(FPDFAnnot_GetLinkedAnnot(annot.get(), "Popup"));
            if (linked) popup = FPDFPage_GetAnnotIndex(page, linked.get());
        }
        if (!FPDFPage_RemoveAnnot(page, i)) continue;
        staying.removeAt(i);
        ++left_out;
        // Its pop-up opens only with it: it goes too.
        const int popup_now = popup > i ? popup - 1 : popup;
        if (popup >= 0 && popup != i && FPDFPage_RemoveAnnot(page, popup_now)) staying.removeAt(popup_now);
    }
    if (kept) *kept = staying;
    return left_out;
}

bool holds_set_aside(const QJsonObject& objects) {
    for (auto it = objects.begin(); it != objects.end(); ++it)
        if (is_set_aside(it.value().toObject().value(QStringLiteral("value")).toObject())) return true;
    return false;
}

bool is_set_aside(const QJsonObject& dict) {
    return set_aside_parsed(set_aside_mark_text(dict.value(kSetAside))).first > 0;
}

bool drop_set_aside_key(QJsonObject& dict) {
    if (!dict.contains(kSetAside)) return false;
    dict.remove(kSetAside);
    return true;
}

QJsonObject without_set_aside(const QJsonObject& objects) {
    QSet<QString> gone;
    for (auto it = objects.begin(); it != objects.end(); ++it) {
        const QJsonObject dict = it.value().toObject().value(QStringLiteral("value")).toObject();
        if (!is_set_aside(dict)) continue;
        gone.insert(set_aside_reference(it.key()));
        // Its pop-up opens only with it: it goes too.
        const QJsonValue popup = dict.value(QStringLiteral("/Popup"));
        if (popup.isString()) gone.insert(popup.toString());
    }
    gone.remove(QString());
    QJsonObject updates;
    for (auto it = objects.begin(); it != objects.end(); ++it) {
        const QJsonValue value = it.value().toObject().value(QStringLiteral("value"));
        if (value.isObject() && value.toObject().value(QStringLiteral("/Annots")).isArray()) {
            QJsonObject page = value.toObject();
            if (const auto kept = annots_without(page.value(QStringLiteral("/Annots")).toArray(), gone)) {
                page.insert(QStringLiteral("/Annots"), *kept);
                updates.insert(it.key(), QJsonObject{{QStringLiteral("value"), page}});
            }
        } else if (value.isArray()) {
            // An /Annots array of its own: only references to annotations set aside name one.
            if (const auto kept = annots_without(value.toArray(), gone))
                updates.insert(it.key(), QJsonObject{{QStringLiteral("value"), *kept}});
        }
    }
    return updates;
}

}  // namespace pelmar::detail
