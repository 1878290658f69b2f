#include "brain/tagging/tag_node.h"

#include <QStringList>
#include <algorithm>

namespace pelmar::brain::tagging {

namespace {

// Letters, digits, spaces and the few marks real family names use ("Times New Roman", "DejaVu_Sans-Bold",
// "Helv.", "Font, Inc"). Everything else (quotes, backslashes, semicolons, braces, angle brackets, control
// characters) is dropped, so the family stays one CSS string inside its quotes.
QString css_safe_family(const QString& family) {
    QString safe;
    safe.reserve(family.size());
    for (const QChar c : family) {
        if (c.isLetterOrNumber() || c == QLatin1Char(' ') || c == QLatin1Char('-') || c == QLatin1Char('_') ||
            c == QLatin1Char('.') || c == QLatin1Char(',')) {
            safe.append(c);
        }
    }
    return safe;
}

}  // namespace

QString TagNode::style_attribute() const {
    QStringList declarations;
    if (color.isValid() && color.alpha() > 0)
        declarations.append(QStringLiteral("color:%1").arg(color.name()));
    if (background.isValid() && background.alpha() > 0) {
        declarations.append(QStringLiteral("background-color:%1").arg(background.name()));
    }
    if (border_color.isValid() && border_width > 0) {
        declarations.append(
            QStringLiteral("border:%1px solid %2").arg(border_width).arg(border_color.name()));
    }
    if (border_radius > 0) declarations.append(QStringLiteral("border-radius:%1px").arg(border_radius));
    if (padding > 0) declarations.append(QStringLiteral("padding:%1px").arg(padding));
    if (has_font) {
        if (!font_family.isEmpty()) {
            declarations.append(QStringLiteral("font-family:'%1'").arg(css_safe_family(font_family)));
        }
        if (font_size > 0) declarations.append(QStringLiteral("font-size:%1pt").arg(font_size));
        if (bold) declarations.append(QStringLiteral("font-weight:bold"));
        if (italic) declarations.append(QStringLiteral("font-style:italic"));
    }
    if (declarations.isEmpty()) return QString();
    return QStringLiteral(" style=\"%1\"").arg(declarations.join(QStringLiteral("; ")).toHtmlEscaped());
}

bool holds_content(const QList<TagNode>& tags) {
    return std::any_of(tags.cbegin(), tags.cend(), [](const TagNode& t) {
        return !t.is_header_footer && t.type.compare(QLatin1String("Artifact"), Qt::CaseInsensitive) != 0;
    });
}

}  // namespace pelmar::brain::tagging
