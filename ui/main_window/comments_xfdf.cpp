/*
 * Turns a list of comments into XFDF bytes and back. Writing goes straight through a stream
 * writer: one element per comment, its values as attributes and its text as a child element.
 * Reading walks the same layout token by token, turns the supported elements into comments, notes
 * other known kinds as skipped, and checks page, rectangle, colour and opacity as it goes. The
 * first bad value or XML error ends in one helper that empties the result and leaves just the
 * message.
 */
#include "ui/main_window/comments_xfdf.h"

#include <QCoreApplication>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cmath>
#include <optional>

namespace pelmar::ui::main_window {
namespace {

// Used for writing; the reader compares local element names alone, so a file with another prefix
// or no namespace is read too.
const QString kNamespace = QStringLiteral("http://ns.adobe.com/xfdf/");
constexpr int kMaxContents = 1000;  // as a note's popup holds

QString xfdf_text(const char* text) {
    return QCoreApplication::translate("pelmar::ui::main_window::Xfdf", text);
}

// The reverse of the name chain in read_xfdf: a new kind needs a branch in both, or it is written
// as a plain note by the fallback return.
QString element_of(XfdfComment::Kind kind) {
    switch (kind) {
        case XfdfComment::Kind::TextBox:
            return QStringLiteral("freetext");
        case XfdfComment::Kind::Cloud:
            return QStringLiteral("square");
        case XfdfComment::Kind::Note:
            break;
    }
    return QStringLiteral("text");
}

// The kinds of annotation elements XFDF knows; those this program does not import are skipped by name.
bool is_annotation_element(QStringView name) {
    static const QStringList known{
        QStringLiteral("text"),      QStringLiteral("freetext"),  QStringLiteral("square"),
        QStringLiteral("circle"),    QStringLiteral("line"),      QStringLiteral("polygon"),
        QStringLiteral("polyline"),  QStringLiteral("highlight"), QStringLiteral("underline"),
        QStringLiteral("strikeout"), QStringLiteral("squiggly"),  QStringLiteral("stamp"),
        QStringLiteral("ink"),       QStringLiteral("caret"),     QStringLiteral("fileattachment"),
        QStringLiteral("sound"),     QStringLiteral("link"),      QStringLiteral("redact")};
    return known.contains(name.toString());
}

// Accepts corners in any order and blanks around the numbers: "110, 70, 10, 20" becomes the
// rectangle from (10, 20) to (110, 70), 100 x 50.
std::optional<QRectF> parse_rect(const QString& text) {
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4) return std::nullopt;
    double v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts[i].trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(v[i])) return std::nullopt;
    }
    const QRectF r = QRectF(QPointF(v[0], v[1]), QPointF(v[2], v[3])).normalized();
    if (r.width() < 1 || r.height() < 1) return std::nullopt;
    return r;
}

}  // namespace

QByteArray write_xfdf(const QList<XfdfComment>& comments, const QString& pdf_name) {
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    // Has to come before the root element is started, so that the declaration lands on it and the
    // elements carry no prefix.
    xml.writeDefaultNamespace(kNamespace);
    xml.writeStartElement(kNamespace, QStringLiteral("xfdf"));
    xml.writeAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
    xml.writeEmptyElement(kNamespace, QStringLiteral("f"));
    xml.writeAttribute(QStringLiteral("href"), pdf_name);
    xml.writeStartElement(kNamespace, QStringLiteral("annots"));
    for (const XfdfComment& c : comments) {
        xml.writeStartElement(kNamespace, element_of(c.kind));
        xml.writeAttribute(QStringLiteral("page"), QString::number(c.page));
        const QRectF r = c.rect.normalized();
        // With y pointing up, the normalized rectangle's top() is the smaller y, hence the lower
        // edge, which gives left,bottom,right,top. The %1 form ignores the locale, so a decimal
        // comma can't be mistaken for a separator.
        xml.writeAttribute(QStringLiteral("rect"), QStringLiteral("%1,%2,%3,%4")
                                                       .arg(r.left(), 0, 'f', 2)
                                                       .arg(r.top(), 0, 'f', 2)
                                                       .arg(r.right(), 0, 'f', 2)
                                                       .arg(r.bottom(), 0, 'f', 2));
        xml.writeAttribute(QStringLiteral("color"), c.color.name(QColor::HexRgb).toUpper());
        xml.writeAttribute(QStringLiteral("opacity"), QString::number(c.opacity, 'f', 3));
        // Attributes must be written before the contents child, which closes the start tag.
        if (!c.author.isEmpty()) xml.writeAttribute(QStringLiteral("title"), c.author);
        xml.writeTextElement(kNamespace, QStringLiteral("contents"), c.contents);
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

XfdfRead read_xfdf(const QByteArray& bytes, int page_count) {
    XfdfRead result;
    QXmlStreamReader xml(bytes);
    // Every refusal goes through here, so comments already read are dropped with the bad one. The
    // line is the one the reader has reached.
    auto fail = [&](const QString& why) {
        result.comments.clear();
        result.skipped.clear();
        result.error = xfdf_text("Line %1: %2").arg(xml.lineNumber()).arg(why);
        return result;
    };
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("xfdf"))
        return fail(xml.hasError() ? xfdf_text("this is not an XFDF file: %1").arg(xml.errorString())
                                   : xfdf_text("this is not an XFDF file"));
    bool in_annots = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement() && xml.name() == QLatin1String("annots")) in_annots = false;
        if (!xml.isStartElement()) continue;
        if (xml.name() == QLatin1String("annots")) {
            in_annots = true;
            continue;
        }
        // Skipping the whole subtree keeps nested elements outside the annotation list from
        // reaching the unknown-element refusal below.
        if (!in_annots) {
            xml.skipCurrentElement();
            continue;
        }
        const QString name = xml.name().toString();
        XfdfComment c;
        if (name == QLatin1String("text"))
            c.kind = XfdfComment::Kind::Note;
        else if (name == QLatin1String("freetext"))
            c.kind = XfdfComment::Kind::TextBox;
        else if (name == QLatin1String("square"))
            c.kind = XfdfComment::Kind::Cloud;
        else if (is_annotation_element(name)) {
            result.skipped << name;
            xml.skipCurrentElement();
            continue;
        } else {
            return fail(xfdf_text("unknown element <%1>").arg(name));
        }
        const QXmlStreamAttributes a = xml.attributes();
        bool ok = false;
        // A missing page attribute fails the conversion and is refused as well; with 3 pages, 0 to
        // 2 pass.
        c.page = a.value(QStringLiteral("page")).toInt(&ok);
        if (!ok || c.page < 0 || c.page >= page_count)
            return fail(
                xfdf_text("page \"%1\" is not a page of this document").arg(a.value(QStringLiteral("page"))));
        const std::optional<QRectF> rect = parse_rect(a.value(QStringLiteral("rect")).toString());
        if (!rect)
            return fail(xfdf_text("the rectangle \"%1\" is not usable").arg(a.value(QStringLiteral("rect"))));
        c.rect = *rect;
        // An absent colour or opacity keeps the struct's default; one that is present but
        // unreadable refuses the file.
        if (a.hasAttribute(QStringLiteral("color"))) {
            c.color = QColor::fromString(a.value(QStringLiteral("color")));
            if (!c.color.isValid())
                return fail(
                    xfdf_text("the colour \"%1\" is not a colour").arg(a.value(QStringLiteral("color"))));
        }
        if (a.hasAttribute(QStringLiteral("opacity"))) {
            c.opacity = a.value(QStringLiteral("opacity")).toDouble(&ok);
            // Written as a negated range so that NaN, for which both comparisons are false, is
            // refused.
            if (!ok || !(c.opacity >= 0 && c.opacity <= 1))
                return fail(xfdf_text("the opacity \"%1\" is not between 0 and 1")
                                .arg(a.value(QStringLiteral("opacity"))));
        }
        c.author = a.value(QStringLiteral("title")).toString();
        // The element's <contents> is its text; other children (popups, rich text) are passed over.
        while (xml.readNextStartElement()) {
            // Markup nested in the contents is flattened to its text instead of raising an error.
            // Both branches stop at the child's end tag, where the loop can go on to the next
            // sibling; a second contents element replaces the first.
            if (xml.name() == QLatin1String("contents"))
                c.contents = xml.readElementText(QXmlStreamReader::IncludeChildElements).left(kMaxContents);
            else
                xml.skipCurrentElement();
        }
        // A file cut off inside a comment leaves the loop here, and the check after it turns the
        // error into a refusal.
        if (xml.hasError()) break;
        c.contents.remove(QChar(u'\0'));
        result.comments << c;
    }
    if (xml.hasError()) return fail(xml.errorString());
    return result;
}

}  // namespace pelmar::ui::main_window
