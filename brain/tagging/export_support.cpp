/*
 * Turns text into markup-ready form, decides which tags an export leaves out, and writes the
 * finished string to disk. The steps share no state, so each can be called on its own. Only the
 * table-structure test is used by another step: it rescues a tag with blank text from being
 * skipped.
 */
#include "brain/tagging/export_support.h"

#include "support/logging/log_categories.h"

#include <QSaveFile>

namespace pelmar::brain::tagging {

namespace {

// Characters a markup file may carry: XML 1.0's Char production without the C1 controls and U+007F, which
// HTML parsers also reject. Tab, line feed and carriage return stay.
bool allowed_in_markup(char32_t c) {
    if (c == 0x9 || c == 0xA || c == 0xD) return true;
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
    // The caller tests single UTF-16 units and copies valid pairs beforehand, so only an unpaired
    // half gets refused here.
    if (c >= 0xD800 && c <= 0xDFFF) return false;
    if (c == 0xFFFE || c == 0xFFFF) return false;
    return c <= 0x10FFFF;
}

}  // namespace

QString escape_markup(const QString& text, QLatin1StringView apostrophe) {
    QString out;
    out.reserve(text.size() + 16);
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        // A valid pair is copied whole and the index moves past its second half; tested
        // separately, each half would become a replacement character.
        if (c.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
            continue;
        }
        if (!allowed_in_markup(c.unicode())) {
            // A broken UTF-16 unit or a non-character marks lost text; control characters carry none.
            if (c.isSurrogate() || c.unicode() >= 0xFFFE) out += QChar(QChar::ReplacementCharacter);
            continue;
        }
        switch (c.unicode()) {
            case u'&':
                out += QLatin1StringView("&amp;");
                break;
            case u'<':
                out += QLatin1StringView("&lt;");
                break;
            case u'>':
                out += QLatin1StringView("&gt;");
                break;
            case u'"':
                out += QLatin1StringView("&quot;");
                break;
            case u'\'':
                out += apostrophe;
                break;
            default:
                out += c;
                break;
        }
    }
    return out;
}

bool has_table_structure(const TagNode& tag) {
    return tag.table_row_count > 0 && tag.table_col_count > 0 && !tag.table_rows.isEmpty();
}

bool skip_tag(const TagNode& tag, const SkipRules& rules) {
    // Table structure excuses a tag from this blank test only; the rules below can still leave the
    // same tag out.
    if (tag.text.trimmed().isEmpty() && tag.runs.isEmpty() &&
        !(rules.table_counts && has_table_structure(tag))) {
        return true;
    }
    if (rules.header_footer && tag.is_header_footer) return true;
    const QString upper = tag.type.toUpper();
    // This rule also catches artifacts, so an artifact survives only when both page_numbers and
    // artifacts are off.
    if (rules.page_numbers &&
        (upper == QLatin1StringView("PAGENUMBER") || upper == QLatin1StringView("ARTIFACT"))) {
        return true;
    }
    return rules.artifacts && tag.type.compare(QLatin1StringView("Artifact"), Qt::CaseInsensitive) == 0;
}

bool write_export_file(const QString& path, const QString& text, qint64 utf8_bytes, QString* error_text,
                       const char* log_tag) {
    const auto fail = [error_text](const QString& message) {
        if (error_text) *error_text = message;
        return false;
    };
    // Written beside the target and renamed over it, so a failed export never leaves a half-written file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        return fail(QStringLiteral("cannot open file: ") + file.errorString());
    }
    const qint64 written = file.write(text.toUtf8());
    // The caller must pass the UTF-8 length of this same text, not its QString length: "é" is one
    // unit but two bytes. A write error returns -1 and ends here too.
    if (written != utf8_bytes) {
        file.cancelWriting();
        return fail(QStringLiteral("short write"));
    }
    // The target is replaced only at this point, so a failure to finish or rename the file is also
    // reported as a short write.
    if (!file.commit()) return fail(QStringLiteral("short write"));
    qCInfo(ui_log()) << log_tag << "wrote" << written << "bytes to" << path;
    return true;
}

}  // namespace pelmar::brain::tagging
