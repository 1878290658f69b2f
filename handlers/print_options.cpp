/*
 * Turns a loosely typed payload map into a filled PrintOptions, starting from a
 * default-constructed one whose own field values serve as the fallbacks. Conversion never reports
 * an error: unusable input ends up as some ordinary value.
 */
#include "handlers/print_options.h"

#include <QPageLayout>

#include <algorithm>

namespace pelmar {

namespace {

QPageSize page_size_named(const QString& text) {
    const QString name = text.toUpper();
    if (name == QLatin1String("A3")) {
        return QPageSize(QPageSize::A3);
    }
    if (name == QLatin1String("A5")) {
        return QPageSize(QPageSize::A5);
    }
    if (name == QLatin1String("LETTER")) {
        return QPageSize(QPageSize::Letter);
    }
    if (name == QLatin1String("LEGAL")) {
        return QPageSize(QPageSize::Legal);
    }
    return QPageSize(QPageSize::A4);
}

}  // namespace

PrintOptions PrintOptions::from_payload(const QVariantMap& p) {
    PrintOptions o;
    // The fallback applies only when the key is absent. A key present with a null value is still
    // converted, so a null "collate" reads as false, not the default true.
    auto get = [&p](const char* key, const QVariant& fallback) {
        return p.value(QString::fromLatin1(key), fallback);
    };
    o.printer_name = get("printer_name", o.printer_name).toString();
    o.first_page = std::max(get("first_page", o.first_page).toInt(), 1);
    o.last_page = std::max(get("last_page", o.last_page).toInt(), 0);
    o.copies = get("copies", o.copies).toInt();
    o.collate = get("collate", o.collate).toBool();
    o.duplex = get("duplex", o.duplex).toBool();
    o.color = get("color", o.color).toBool();
    // An empty name also maps to A4, so this check matters once the field's default differs from
    // A4.
    if (p.contains(QStringLiteral("page_size"))) {
        o.page_size = page_size_named(get("page_size", {}).toString());
    }
    // Assigned even without the key: the empty text then selects portrait, whatever the field's
    // default.
    o.orientation = get("orientation", {}).toString().toLower() == QLatin1String("landscape")
                        ? int(QPageLayout::Landscape)
                        : int(QPageLayout::Portrait);
    o.output_file = get("output_file", o.output_file).toString();
    o.fit_to_page = get("fit_to_page", o.fit_to_page).toBool();
    o.print_annotations = get("print_annotations", o.print_annotations).toBool();
    o.print_form_fields = get("print_form_fields", o.print_form_fields).toBool();
    return o;
}

}  // namespace pelmar
