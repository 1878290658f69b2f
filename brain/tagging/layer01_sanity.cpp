/*
 * Passes a record through a row of gates on its box, page number, text, size against the page and
 * replacement characters, and leaves a message in the record's validation lists for what it finds.
 * check() fixes the order: a gate that returns false ends the run, while the density and character
 * box checks return nothing and only warn. The box gate comes first, so in a full run the later
 * size and area arithmetic works on sides of at least 1.
 */
#include "brain/tagging/layer01_sanity.h"

#include "brain/tagging/block_queries.h"

#include <QChar>
#include <QLocale>

namespace pelmar::brain::tagging {

namespace {

// The text the checks look at: text_normalized when it holds anything, else the raw text.
const QString& checked_text(const BlockRecord& record) {
    return record.text_normalized.isEmpty() ? record.text : record.text_normalized;
}

// The fewest digits that read back as the same double, so a message shows the value that was
// really compared.
QString shortest(double value) {
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

}  // namespace

bool Layer01Sanity::check(BlockRecord& record, const Verifier::Context& context) {
    if (!check_bbox_valid(record)) return false;
    if (!check_page_range(record, context)) return false;
    if (!check_text_nonempty(record)) return false;
    if (!check_bbox_vs_page(record, context)) return false;
    if (!check_replacement_chars(record)) return false;
    check_text_density(record);
    check_char_bbox_consistency(record);
    return true;
}

bool Layer01Sanity::check_bbox_valid(BlockRecord& record) {
    const double w = record.bbox.width();
    const double h = record.bbox.height();
    // Written as "not greater than 0" so that NaN fails too.
    if (!(w > 0.0) || !(h > 0.0)) {
        record.validation.failed_checks.append(QStringLiteral("invalid_bbox"));
        return false;
    }
    // Catches slivers that have an area: 0.5 by 20 passes the test above and fails here, while a
    // side of exactly 1 passes.
    if (w < 1.0 || h < 1.0) {
        record.validation.failed_checks.append(QStringLiteral("bbox_too_small"));
        return false;
    }
    return true;
}

bool Layer01Sanity::check_page_range(BlockRecord& record, const Verifier::Context& context) {
    if (record.page < 0) {
        record.validation.failed_checks.append(QStringLiteral("negative_page"));
        return false;
    }
    // Pages count from 0: with a page count of 10, page 9 is the last accepted and page 10 fails.
    if (context.page_count >= 1 && record.page >= context.page_count) {
        record.validation.failed_checks.append(
            QStringLiteral("page_out_of_range: %1 >= %2").arg(record.page).arg(context.page_count));
        return false;
    }
    return true;
}

bool Layer01Sanity::check_text_nonempty(BlockRecord& record) {
    // Trimming makes text of nothing but whitespace fail as well.
    if (checked_text(record).trimmed().isEmpty()) {
        record.validation.failed_checks.append(QStringLiteral("empty_text"));
        return false;
    }
    return true;
}

bool Layer01Sanity::check_bbox_vs_page(BlockRecord& record, const Verifier::Context& context) {
    QSizeF page(612.0, 792.0);
    const auto it = context.page_sizes.constFind(record.page);
    if (it != context.page_sizes.constEnd()) {
        page = it.value();
        // Negated comparisons, so that a NaN page size also ends here instead of making the limits
        // below meaningless.
        if (!(page.width() > 0.0) || !(page.height() > 0.0)) {
            record.validation.warnings.append(QStringLiteral("page_size_unknown"));
            return true;
        }
    }
    // Allows 10 percent over the page: on 612 by 792 a box may be about 673.2 wide and 871.2 tall.
    // Only sizes are compared, so where the box lies on the page plays no part.
    const double max_w = page.width() * 1.1;
    const double max_h = page.height() * 1.1;
    if (record.bbox.width() > max_w) {
        record.validation.failed_checks.append(QStringLiteral("bbox_wider_than_page: %1 > %2")
                                                   .arg(shortest(record.bbox.width()), shortest(max_w)));
        return false;
    }
    if (record.bbox.height() > max_h) {
        record.validation.failed_checks.append(QStringLiteral("bbox_taller_than_page: %1 > %2")
                                                   .arg(shortest(record.bbox.height()), shortest(max_h)));
        return false;
    }
    return true;
}

bool Layer01Sanity::check_replacement_chars(BlockRecord& record) {
    const QString& text = checked_text(record);
    const qsizetype count = text.count(QChar(0xFFFD));
    if (count == 0 || text.isEmpty()) return true;
    // Both numbers count UTF-16 units. 6 replacement characters in 100 give 0.06 and fail; 5 in
    // 100 are exactly at the limit and only warn.
    const double share = double(count) / double(text.size());
    if (share > 0.05) {
        record.validation.failed_checks.append(
            QStringLiteral("too_many_replacement_chars: %1 (%2%)").arg(count).arg(share * 100.0, 0, 'f', 1));
        return false;
    }
    record.validation.warnings.append(QStringLiteral("some_replacement_chars: %1").arg(count));
    return true;
}

void Layer01Sanity::check_text_density(BlockRecord& record) {
    const double area = record.bbox.width() * record.bbox.height();
    if (record.char_count <= 0 || !has_area(record.bbox) || !(area > 0.0)) return;
    // Expects one character per 50 square points. A box of 100 by 50 has an area of 5000 and so
    // expects 100 characters: more than 300 warns as too high, fewer than 10 as too low, and
    // anything between is silent.
    const double expected = area / 50.0;
    if (!(expected > 0.0)) return;
    const double chars = record.char_count;
    if (chars > 3.0 * expected) {
        record.validation.warnings.append(QStringLiteral("text_density_too_high: %1 vs %2 expected")
                                              .arg(chars, 0, 'f', 0)
                                              .arg(expected, 0, 'f', 0));
    } else if (chars < 0.1 * expected) {
        record.validation.warnings.append(QStringLiteral("text_density_too_low: %1 vs %2 expected")
                                              .arg(chars, 0, 'f', 0)
                                              .arg(expected, 0, 'f', 0));
    }
}

void Layer01Sanity::check_char_bbox_consistency(BlockRecord& record) {
    if (record.char_boxes.isEmpty() || !has_area(record.bbox)) return;
    QRectF enclosing;
    bool any = false;
    for (const QRectF& box : record.char_boxes) {
        // Boxes that has_area() rejects are left out of the union, so a degenerate box cannot
        // stretch it.
        if (!has_area(box)) continue;
        enclosing = any ? enclosing.united(box) : box;
        any = true;
    }
    if (!any) return;
    // Compares areas only, not positions. Character boxes enclosing 100 by 20 in a record box of
    // 100 by 50 give 2000 / 5000 = 0.40 and warn; 0.5 and 2.0 themselves do not.
    const double ratio =
        (enclosing.width() * enclosing.height()) / (record.bbox.width() * record.bbox.height());
    if (ratio < 0.5) {
        record.validation.warnings.append(
            QStringLiteral("char_bbox_much_smaller: ratio=%1").arg(ratio, 0, 'f', 2));
    } else if (ratio > 2.0) {
        record.validation.warnings.append(
            QStringLiteral("char_bbox_much_larger: ratio=%1").arg(ratio, 0, 'f', 2));
    }
    // A union of the right size can still lie in the wrong place, so each box is now tested by
    // position.
    int outside = 0;
    for (const QRectF& box : record.char_boxes) {
        if (!has_area(box)) continue;
        const QRectF overlap = box.intersected(record.bbox);
        const double covered = overlap.isValid() ? overlap.width() * overlap.height() : 0.0;
        // A box counts as outside when less than half its area overlaps the record: for a 10 by 10
        // box, an overlap of 4 by 10 counts and 5 by 10 does not. The total in the message
        // includes the boxes skipped for having no area.
        if (covered < 0.5 * box.width() * box.height()) ++outside;
    }
    if (outside > 0) {
        record.validation.warnings.append(
            QStringLiteral("chars_outside_bbox: %1 of %2").arg(outside).arg(record.char_boxes.size()));
    }
}

}  // namespace pelmar::brain::tagging
