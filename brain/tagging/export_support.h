#pragma once

#include "brain/tagging/tag_node.h"

#include <QLatin1StringView>
#include <QString>

// What the HTML and XML exporters of tag lists share: escaping of text taken from the PDF, the rule that
// leaves a tag out, and writing the finished document to a file. Stateless; any thread.
namespace pelmar::brain::tagging {

// Replaces &, <, >, " and ' by entities (the apostrophe by `apostrophe`: "&#39;" for HTML, "&apos;" for XML);
// drops the control characters XML and HTML forbid (all of C0 but tab, line feed and carriage return, DEL and
// C1) and puts U+FFFD for a lone surrogate, U+FFFE and U+FFFF; every other character is copied. Safe for
// element text and for double-quoted attribute values, and the result parses as XML 1.0.
QString escape_markup(const QString& text, QLatin1StringView apostrophe);

// Rows and columns above 0 and at least one row.
bool has_table_structure(const TagNode& tag);

// The exporters' skip options, in the order they are tried after the empty-text test.
struct SkipRules {
    bool header_footer = true;  // the tag's is_header_footer flag
    bool page_numbers = true;   // type "PAGENUMBER" or "ARTIFACT", upper-cased
    bool artifacts = true;      // type "Artifact", any case
    bool table_counts = true;   // table structure keeps a tag whose text is blank (HTML writes tables)
};

// True when the tag is left out: blank text with no runs (and, when rules.table_counts, no table structure),
// or a header/footer, page number or artifact the rules skip.
bool skip_tag(const TagNode& tag, const SkipRules& rules);

// Writes `text` as UTF-8 (no byte-order mark) to `path`, replacing the file atomically, and checks that
// `utf8_bytes` bytes went out. On failure returns false with "cannot open file: <reason>" or "short write" in
// `error_text` (when not null), and the previous file is left as it was. On success logs
// "<log_tag> wrote N bytes to <path>" on "pelmar.ui".
bool write_export_file(const QString& path, const QString& text, qint64 utf8_bytes, QString* error_text,
                       const char* log_tag);

}  // namespace pelmar::brain::tagging
