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

// `annots` without the entries `gone` names (by reference, or by index when `listed` is given); nothing when
// it holds none.
std::optional<QJsonArray> annots_without(const QJsonArray& annots, const QSet<QString>& gone,
                                         const QSet<qsizetype>& listed) {
    QJsonArray kept;
    bool changed = false;
    for (qsizetype i = 0; i < annots.size(); ++i) {
        const QJsonValue& entry = annots.at(i);
        if ((entry.isString() && gone.contains(entry.toString())) ||
            (entry.isObject() && listed.contains(i))) {
            changed = true;
            continue;
        }
        kept.append(entry);
    }
    return changed ? std::optional<QJsonArray>(kept) : std::nullopt;
}

}  // namespace

bool hide_set_aside(FPDF_ANNOTATION annot, int* flags) {
    *flags = FPDFAnnot_HasKey(annot, "F") ? FPDFAnnot_GetFlags(annot) : -1;
    return FPDFAnnot_SetFlags(annot, std::max(*flags, 0) | kAnnotHidden);
}

bool show_brought_back(FPDF_ANNOTATION annot, int flags) {
    return FPDFAnnot_SetFlags(annot, std::max(flags, 0));
}

int leave_out_set_aside(FPDF_PAGE page, const std::function<bool(int index)>& set_aside, QList<int>* kept) {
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
            if (!annot || !set_aside(staying.value(i, -1))) continue;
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

QJsonObject without_set_aside(const QJsonObject& objects, const SetAsideEntries& gone) {
    QJsonObject updates;
    if (gone.isEmpty()) return updates;
    for (auto it = objects.begin(); it != objects.end(); ++it) {
        const QJsonValue value = it.value().toObject().value(QStringLiteral("value"));
        const QSet<qsizetype> listed = gone.listed.value(it.key());
        if (value.isObject() && value.toObject().value(QStringLiteral("/Annots")).isArray()) {
            QJsonObject page = value.toObject();
            if (const auto kept = annots_without(page.value(QStringLiteral("/Annots")).toArray(),
                                                 gone.references, listed)) {
                page.insert(QStringLiteral("/Annots"), *kept);
                updates.insert(it.key(), QJsonObject{{QStringLiteral("value"), page}});
            }
        } else if (value.isArray()) {
            if (const auto kept = annots_without(value.toArray(), gone.references, listed))
                updates.insert(it.key(), QJsonObject{{QStringLiteral("value"), *kept}});
        }
    }
    return updates;
}

}  // namespace pelmar::detail
