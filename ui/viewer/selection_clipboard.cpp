#include "ui/viewer/selection_clipboard.h"

#include <QMimeData>

#include "bridge/searchable_text.h"
#include "handlers/text_layer.h"

namespace pelmar::ui::viewer {

namespace {

// HTML text escaping of the four characters that matter in text and in double-quoted attributes.
QString escape(const QString& s) {
    return s.toHtmlEscaped();
}

// A font family inside a single-quoted CSS string inside a double-quoted attribute. HTML entities are no
// protection there (the HTML parser decodes &#39; back into a quote before the CSS is read), so only
// characters that can neither end the CSS string nor the attribute are kept: letters, digits, space, '-',
// '_', '.' and ','. Family names from a PDF are made of these; anything else is dropped.
QString escape_family(const QString& family) {
    QString out;
    out.reserve(family.size());
    for (const QChar c : family) {
        if (c.isLetterOrNumber() || c == u' ' || c == u'-' || c == u'_' || c == u'.' || c == u',') out += c;
    }
    return out;
}

const FontRun* run_at(const QList<FontRun>& runs, int i) {
    for (const FontRun& r : runs) {
        if (r.start <= i && i < r.end) return &r;
    }
    return nullptr;
}

}  // namespace

QString SelectionClipboard::span_open(const QString& family, double size_pt, const QString& color_name,
                                      bool bold, bool italic) {
    QString style = QStringLiteral("font-family:'%1';")
                        .arg(escape_family(family.isEmpty() ? QStringLiteral("sans-serif") : family));
    style += QStringLiteral("font-size:%1pt;").arg(QString::number(size_pt > 0 ? size_pt : 12.0, 'g', 6));
    style += QStringLiteral("color:%1;").arg(color_name);
    if (bold) style += QStringLiteral("font-weight:bold;");
    if (italic) style += QStringLiteral("font-style:italic;");
    return QStringLiteral("<span style=\"%1\">").arg(style);
}

QString SelectionClipboard::html(const TextLayer& layer, int start, int end) {
    QString body;
    start = std::max(start, 0);
    end = std::min(end, layer.char_count());
    if (end > start) {
        body.reserve(6 * (end - start));
        const QList<FontRun>& runs = layer.font_runs();
        bool open = false;
        for (int i = start; i < end; ++i) {
            const quint16 code = layer.char_code(i);
            if (code == 0 || code == u'\r') continue;
            QString piece;
            switch (code) {
                case u' ':
                    piece = QStringLiteral("&nbsp;");
                    break;
                case u'\t':
                    piece = QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;");
                    break;
                case u'\n':
                    piece = QStringLiteral("<br>");
                    break;
                default:
                    piece = searchable_text::is_line_end_hyphen(code) ? QStringLiteral("-")
                                                                      : escape(QString(QChar(code)));
                    break;
            }
            if (const FontRun* run = run_at(runs, i); run && (!open || i == run->start)) {
                if (open) body += QStringLiteral("</span>");
                // The run flags word follows the font descriptor: bold is reported by the layer's own rule.
                body += span_open(run->font.family, run->font.size, run->font.color.name(QColor::HexRgb),
                                  layer.char_is_bold(i), layer.char_is_italic(i));
                open = true;
            }
            body += piece;
        }
        if (open) body += QStringLiteral("</span>");
    }
    return QStringLiteral("<html><body>%1</body></html>").arg(body);
}

std::unique_ptr<QMimeData> SelectionClipboard::mime_data(const TextLayer& layer, int start, int end) {
    if (end - start <= 0) return nullptr;
    auto mime = std::make_unique<QMimeData>();
    mime->setText(layer.reading_text(start, end - start));
    mime->setHtml(html(layer, start, end));
    return mime;
}

}  // namespace pelmar::ui::viewer
