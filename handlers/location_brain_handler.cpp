/*
 * Turns a location command from the bus into a call on the location model and wraps the outcome in
 * a HandlerResult. on_signal settles the tab and page first; the matching case then reads its own
 * arguments from the payload, calls brain_ and answers with the value it passed on or the value
 * the model gave back. The handler holds only a reference to the model, so other users of the same
 * instance share the page sizes, zoom, scroll and viewport set here.
 */
#include "handlers/location_brain_handler.h"

#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>

#include <cmath>

#include "handlers/command_ids.h"
#include "handlers/handler_support.h"
#include "handlers/location_brain.h"
#include "handlers/payload_keys.h"

namespace pelmar {

namespace {

// A "tab_id" entry decides as soon as it is present: if it cannot be read as a number, toInt()
// gives 0 and s.tab is still not consulted.
int command_tab(const Signal& s) {
    if (s.payload.contains(payload_keys::kTabId)) {
        return s.payload.value(payload_keys::kTabId).toInt();
    }
    return static_cast<int>(s.tab);
}

// Reads a payload entry as T; a missing entry or one that does not convert gives `fallback`.
template <typename T>
T read(const QVariantMap& payload, const char* key, T fallback) {
    const QVariant v = payload.value(QString::fromLatin1(key));
    if (!v.isValid()) {
        return fallback;
    }
    QVariant converted = v;
    if (!converted.convert(QMetaType::fromType<T>())) {
        return T{};
    }
    return converted.value<T>();
}

// Keeps one slot per list entry. An entry that is no size becomes the invalid QSizeF() (-1 x -1),
// so the sizes after it keep their index; a missing list gives an empty result.
QList<QSizeF> read_sizes(const QVariantMap& payload) {
    QList<QSizeF> sizes;
    const QVariantList list = payload.value(QStringLiteral("sizes")).toList();
    sizes.reserve(list.size());
    for (const QVariant& entry : list) {
        // convert() changes the variant in place, so it works on a copy of the const entry.
        QVariant v = entry;
        sizes.append(v.convert(QMetaType::fromType<QSizeF>()) ? v.toSizeF() : QSizeF());
    }
    return sizes;
}

}  // namespace

LocationBrainHandler::LocationBrainHandler(QObject* parent)
    : LocationBrainHandler(LocationBrain::instance(), parent) {}

LocationBrainHandler::LocationBrainHandler(LocationBrain& brain, QObject* parent)
    : QObject(parent), brain_(brain) {}

QString LocationBrainHandler::name() const {
    return QStringLiteral("location_brain");
}

HandlerResult LocationBrainHandler::on_signal(const Signal& s) {
    const int tab = command_tab(s);
    const QVariantMap& p = s.payload;
    // T is deduced from the fallback, so the literal's type matters: 0 makes this an int. A signal
    // without "page" means page 0.
    const int page = read(p, "page", 0);

    switch (s.id) {
        case cmd::LOC_SET_PAGE_SIZE: {
            const QSizeF size = read(p, "size", QSizeF(-1, -1));
            // NaN fails both comparisons and is refused with the negative sizes.
            if (!(size.width() >= 0) || !(size.height() >= 0)) {
                return error_result(QStringLiteral("Invalid size"));
            }
            brain_.set_page_size(tab, page, size);
            return ok_result({{payload_keys::kPage, page}, {QStringLiteral("size"), size}});
        }
        case cmd::LOC_SET_ALL_PAGE_SIZES: {
            const QList<QSizeF> sizes = read_sizes(p);
            brain_.set_all_page_sizes(tab, sizes);
            // Counts the slots, placeholders for unreadable entries included. The cast gives the
            // answer the same integer type on every platform.
            return ok_result({{payload_keys::kCount, static_cast<qint64>(sizes.size())}});
        }
        case cmd::LOC_SET_ZOOM: {
            // The fallback must stay 1.0 and not 1: an int literal would make T an int, and a zoom
            // of 1.25 would arrive as 1.
            const double zoom = read(p, "zoom", 1.0);
            brain_.set_zoom(tab, zoom);
            return ok_result({{QStringLiteral("zoom"), zoom}});
        }
        case cmd::LOC_SET_SCROLL: {
            const QPointF scroll = read(p, "scroll", QPointF(0, 0));
            brain_.set_scroll(tab, scroll);
            return ok_result({{QStringLiteral("scroll"), scroll}});
        }
        case cmd::LOC_SET_VIEWPORT: {
            const QSize viewport = read(p, "viewport", QSize(-1, -1));
            brain_.set_viewport(tab, viewport);
            return ok_result({{QStringLiteral("viewport"), viewport}});
        }
        case cmd::LOC_PDF_TO_WIDGET_PT:
            // The fallback's type also picks the overload: QPointF here calls the point
            // conversion, QRectF in the next case the rectangle one.
            return ok_result(
                {{QStringLiteral("pt"), brain_.pdf_to_widget(tab, page, read(p, "pt", QPointF(0, 0)))}});
        case cmd::LOC_PDF_TO_WIDGET_RECT:
            return ok_result({{payload_keys::kRect,
                               brain_.pdf_to_widget(tab, page, read(p, "rect", QRectF(0, 0, 0, 0)))}});
        case cmd::LOC_WIDGET_TO_PDF_PT:
            return ok_result(
                {{QStringLiteral("pt"), brain_.widget_to_pdf(tab, page, read(p, "pt", QPointF(0, 0)))}});
        case cmd::LOC_WIDGET_TO_PDF_RECT:
            return ok_result({{payload_keys::kRect,
                               brain_.widget_to_pdf(tab, page, read(p, "rect", QRectF(0, 0, 0, 0)))}});
        case cmd::LOC_HIT_TEST: {
            // The payload's page plays no part; the model finds the page from the point. Its
            // answer is passed on as it is, with no separate error for a miss.
            const auto hit = brain_.hit_test(tab, read(p, "pt", QPointF(0, 0)));
            return ok_result({{payload_keys::kPage, hit.page}, {QStringLiteral("pdf_pt"), hit.pdf_point}});
        }
        case cmd::LOC_PAGE_ORIGIN:
            return ok_result({{QStringLiteral("origin"), brain_.page_origin_widget(tab, page)}});
        // Gives the same answer as LOC_HAS_PAGE, only under the key "valid", so a change to one
        // probably concerns the other.
        case cmd::LOC_IS_VALID:
            return ok_result({{QStringLiteral("valid"), brain_.has_page(tab, page)}});
        case cmd::LOC_HAS_PAGE:
            return ok_result({{QStringLiteral("has_page"), brain_.has_page(tab, page)}});
        case cmd::LOC_GET_PAGE_SIZE:
            return ok_result({{QStringLiteral("size"), brain_.page_size(tab, page)}});
        case cmd::LOC_GET_ZOOM:
            return ok_result({{QStringLiteral("zoom"), brain_.zoom(tab)}});
        case cmd::LOC_GET_SCROLL:
            return ok_result({{QStringLiteral("scroll"), brain_.scroll(tab)}});
        default:
            return error_result(QStringLiteral("Unknown LOC command"));
    }
}

}  // namespace pelmar
