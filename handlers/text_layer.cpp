/*
 * Reads one page's characters through the bridge into two parallel lists, boxes and text, and
 * answers hit tests, word and line bounds, selection rectangles, searches and font queries from
 * them. The constructor reads all boxes and codes; printed lines are grouped on the first query
 * that needs them, and fonts are asked one character at a time or for the whole page by
 * read_fonts. Font data has two stages: a per-character cache under font_mutex_, then a fixed list
 * of runs published through runs_built_. The line grouping has no lock, so the queries that use it
 * belong on one thread.
 */
#include "handlers/text_layer.h"

#include <QMutexLocker>

#include <algorithm>
#include <cmath>
#include <limits>

#include "bridge/ipdf_bridge.h"
#include "bridge/searchable_text.h"
#include "support/reading_order.h"

namespace pelmar::ui::viewer {

namespace {

// Least box height, in points, at which char_at lets a character be hit.
constexpr double kMinHitHeight = 2.0;
// Lower boxes neither widen nor end a rectangle in rects_in_range. A box 2.5 points high can
// therefore be hit but adds nothing to a selection.
constexpr double kMinRectHeight = 3.0;

double centre_y(const QRectF& box) {
    return box.y() + box.height() / 2;
}
double centre_x(const QRectF& box) {
    return box.x() + box.width() / 2;
}

// The tolerance is relative to the smaller value: 12 and 12.00000000001 count as equal, since the
// scaled difference of about 10 is below 12. Zero equals only zero, as the right side is then 0.
bool fuzzy_equal(double a, double b) {
    return std::abs(a - b) * 1e12 <= std::min(std::abs(a), std::abs(b));
}

bool ends_with_any(const QString& s, std::initializer_list<const char*> suffixes) {
    for (const char* suffix : suffixes) {
        if (s.endsWith(QLatin1String(suffix))) return true;
    }
    return false;
}

}  // namespace

// Decides in read_fonts where one run ends and the next begins, so a field left out here would let
// characters that differ in it share a run.
bool operator==(const FontInfo& a, const FontInfo& b) {
    return a.family == b.family && fuzzy_equal(a.size, b.size) && a.flags == b.flags && a.color == b.color &&
           a.weight == b.weight;
}

TextLayer::TextLayer(IPdfBridge* bridge, int page) : bridge_(bridge), page_(page) {
    if (!bridge_ || page_ < 0) return;
    const QPointF origin = bridge_->page_media_origin(page_);
    origin_x_ = origin.x();
    origin_y_ = origin.y();
    handle_ = bridge_->load_text_page(page_);
    if (!handle_) return;
    complete_ = bridge_->text_page_complete(handle_);
    const int count = bridge_->text_char_count(handle_);
    if (count <= 0) return;
    chars_.reserve(count);
    text_.reserve(count);
    for (int i = 0; i < count; ++i) {
        CharInfo info;
        info.index = i;
        info.box = bridge_->char_box(handle_, i);
        info.valid = info.box.width() > 0 && info.box.height() > 0;
        // Moves the box to the media box's corner: with an origin of (10, 20), a box reported at
        // (110, 220) is stored at (100, 200). An invalid box is stored unmoved, and build_lines
        // subtracts the origin itself.
        if (info.valid) info.box.translate(-origin_x_, -origin_y_);
        const quint32 unicode = bridge_->char_unicode(handle_, i);
        info.code = quint16(unicode & 0xFFFF);
        chars_.append(info);
        // Character indices serve directly as positions in text_ (text_in_range, find_all), so
        // each character must add exactly one unit here, whatever its code.
        text_.append(searchable_text::character_unit(unicode));
    }
}

// After forget_text_page the handle is null and the bridge is not called.
TextLayer::~TextLayer() {
    if (bridge_ && handle_) bridge_->close_text_page(handle_);
}

quint16 TextLayer::fold(quint16 code) {
    return searchable_text::is_typographic_space(code) ? quint16(0x0020) : code;
}

// Knows only the plain space, so a typographic space has to be folded first; char_code does that
// for the word queries.
bool TextLayer::is_word_separator(quint16 c) {
    switch (c) {
        case 0x09:
        case 0x0A:
        case 0x0D:
        case 0x20:
        case '!':
        case '"':
        case '\'':
        case '(':
        case ')':
        case ',':
        case '.':
        case '/':
        case ':':
        case ';':
        case '?':
        case '[':
        case '\\':
        case ']':
        case '{':
        case '|':
        case '}':
            return true;
        default:
            return false;
    }
}

bool TextLayer::is_solid(int index) const {
    const CharInfo& c = chars_[index];
    return c.valid && c.box.width() > 0 && c.box.height() > 0;
}

QRectF TextLayer::char_box(int index) const {
    return in_range(index) ? chars_[index].box : QRectF();
}

QRectF TextLayer::fetch_char_box(int index) const {
    return in_range(index) && chars_[index].valid ? chars_[index].box : QRectF();
}

// Fills lines_ and the reverse map line_of_ together. A character that the grouping leaves out
// keeps -1, which line_start and line_end check before they index lines_.
void TextLayer::build_lines() const {
    if (lines_built_) return;
    lines_built_ = true;
    line_of_ = QList<int>(chars_.size(), -1);
    QList<int> indices(chars_.size());
    for (int i = 0; i < chars_.size(); ++i) indices[i] = i;
    const auto box_of = [this](int i) {
        const CharInfo& c = chars_.at(i);
        // A box-less character (the engine's word spaces) stands as a point where it was reported.
        return c.valid ? c.box : QRectF(c.box.x() - origin_x_, c.box.y() - origin_y_, 0, 0);
    };
    for (const auto& line : reading_order::group_lines(indices, box_of)) {
        const int id = int(lines_.size());
        lines_.append(TextLine{line.rect, line.items});
        for (int i : line.items) line_of_[i] = id;
    }
}

int TextLayer::char_at(double px, double py, double, double tolerance) const {
    if (chars_.isEmpty()) return -1;
    build_lines();
    // Limits the height only: with a tolerance of 5 the line's middle may lie 10 points away,
    // while a point far to the right of the line still answers its rightmost usable character.
    const double limit = tolerance > 0 ? 2 * tolerance : 30.0;
    auto usable = [this](int i) { return chars_[i].valid && chars_[i].box.height() >= kMinHitHeight; };

    // The printed line whose middle lies nearest the point's height and that holds a character to hit.
    const TextLine* line = nullptr;
    double best = std::numeric_limits<double>::max();
    for (const TextLine& l : lines_) {
        const double d = std::abs(centre_y(l.rect) - py);
        // A line without a usable character is passed over even when it is nearest, so it cannot
        // hide a line that can be hit. At equal distance the earlier line stays.
        if (d >= best || std::none_of(l.chars.cbegin(), l.chars.cend(), usable)) continue;
        best = d;
        line = &l;
    }
    if (!line || best > limit) return -1;

    int left_of_point = -1;
    double left_distance = std::numeric_limits<double>::max();
    int leftmost = -1;
    for (int i : line->chars) {
        if (!usable(i)) continue;
        const double cx = centre_x(chars_[i].box);
        if (leftmost < 0 || cx < centre_x(chars_[leftmost].box)) leftmost = i;
        // One point of slack lets a centre just right of the point win, because its distance is
        // negative. With px 100 and centres at 98 and 100.5, the distances are 2 and -0.5, so the
        // second is taken.
        if (cx <= px + 1 && px - cx < left_distance) {
            left_distance = px - cx;
            left_of_point = i;
        }
    }
    return left_of_point >= 0 ? left_of_point : leftmost;
}

int TextLayer::char_at_line(double x, double y, double unused, double tolerance) const {
    return char_at(x, y, unused, tolerance);
}

quint16 TextLayer::char_code(int index) const {
    return in_range(index) ? fold(chars_[index].code) : 0;
}

QString TextLayer::text_in_range(int start, int length) const {
    if (chars_.isEmpty() || length <= 0 || start < 0) return {};
    // The sum is made in 64 bits, so a huge length meaning "to the end" cannot overflow. With 10
    // characters, start 8 and length 5 give 8 to 10.
    const int end = int(std::min<qint64>(chars_.size(), qint64(start) + length));
    if (start >= end) return {};
    return text_.mid(start, end - start);
}

// The result can be shorter than the range, as "\r\n" shrinks to one unit, so positions in it are
// not character indices.
QString TextLayer::reading_text(int start, int length) const {
    const QString raw = text_in_range(start, length);
    QString text;
    text.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw.at(i);
        // A "\r" alone also becomes a line break, which covers a range that ends between "\r" and
        // "\n".
        if (c == u'\r') {
            text.append(u'\n');
            if (i + 1 < raw.size() && raw.at(i + 1) == u'\n') ++i;
        } else if (searchable_text::is_line_end_hyphen(c.unicode())) {
            text.append(u'-');
        } else {
            text.append(c);
        }
    }
    return text;
}

// Steps back over separators first, then over the word before them. In "one, two", boundary 7
// gives 5, while boundary 5, already at a word's start, passes the space and comma and gives 0.
int TextLayer::word_start(int i) const {
    const int n = chars_.size();
    if (i <= 0) return 0;
    if (i >= n) return n;
    int p = i;
    while (p > 0 && is_word_separator(char_code(p - 1))) --p;
    while (p > 0 && !is_word_separator(char_code(p - 1))) --p;
    return p;
}

// Does not skip separators: in "one, two", boundary 1 gives 3, and boundary 3, which stands before
// the comma, stays at 3.
int TextLayer::word_end(int i) const {
    if (i < 0) return 0;
    const int n = chars_.size();
    for (int p = i; p < n; ++p) {
        if (is_word_separator(char_code(p))) return p;
    }
    return n;
}

int TextLayer::line_start(int i) const {
    if (i <= 0 || i >= chars_.size()) return 0;
    build_lines();
    const int line = line_of_.at(i);
    if (line < 0) return i;
    int first = i;
    // The line's list runs left to right, which need not be the page's character order, so the
    // smallest index is searched for rather than taken from the front.
    for (int k : lines_.at(line).chars) first = std::min(first, k);
    return first;
}

int TextLayer::line_end(int i) const {
    const int n = chars_.size();
    if (i < 0 || i >= n) return n;
    build_lines();
    const int line = line_of_.at(i);
    // A character without a solid box, such as a word space, ends just after itself and does not
    // reach for the end of its line.
    if (line < 0 || !is_solid(i)) return i + 1;
    int last = i;
    for (int k : lines_.at(line).chars) {
        if (is_solid(k)) last = std::max(last, k);
    }
    return last + 1;
}

QList<QRectF> TextLayer::rects_in_range(int start, int length) const {
    QList<QRectF> out;
    if (chars_.isEmpty() || length <= 0 || start < 0) return out;
    const int end = int(std::min<qint64>(chars_.size(), qint64(start) + length));
    bool open = false;
    QRectF line;
    double line_centre = 0;
    double running_height = 0;
    auto flush = [&]() {
        if (open && line.width() > 0 && line.height() > 0) out.append(line);
    };
    // Boxes are merged in character order. Skipped characters leave the open rectangle as it is,
    // so the gap of a box-less space is covered once the next character is united with it.
    for (int i = start; i < end; ++i) {
        const CharInfo& c = chars_[i];
        if (!c.valid || c.box.width() <= 0 || c.box.height() < kMinRectHeight) continue;
        const double cy = centre_y(c.box);
        // A small mark that hangs below or above the line's middle (a comma, a full stop, a quote, a
        // footnote number) still belongs to the line it follows when it touches it and does not go back.
        const double overlap = std::min(line.bottom(), c.box.bottom()) - std::max(line.top(), c.box.top());
        // Going back by less than the running height is allowed: with a right edge at 200 and a
        // height of 10, a mark starting at 195 follows, but a character starting at 50 does not.
        const bool follows = open && overlap > 0 && c.box.left() > line.right() - running_height;
        // The centre stays that of the line's first character, so small marks cannot shift it. At
        // a running height of 10 the centres may differ by less than 4 points; at 5 the floor of 3
        // applies.
        if (open && (follows || std::abs(cy - line_centre) < std::max(0.4 * running_height, 3.0))) {
            line = line.united(c.box);
            running_height = (running_height + c.box.height()) / 2;
            continue;
        }
        flush();
        open = true;
        line = c.box;
        line_centre = cy;
        running_height = c.box.height();
    }
    flush();
    return out;
}

QList<TextLayerHit> TextLayer::find_all(const QString& query, Qt::CaseSensitivity sensitivity,
                                        bool whole_words) const {
    QList<TextLayerHit> hits;
    const auto matches =
        searchable_text::find_all(text_, query, sensitivity == Qt::CaseSensitive, whole_words);
    hits.reserve(matches.size());
    for (const searchable_text::Match& m : matches) hits.append({m.start, m.length});
    return hits;
}

// Each answer replaces its default only when it is usable. Without a text page the result is
// Helvetica, 12 points, black.
FontInfo TextLayer::read_font(int index) const {
    FontInfo info;
    info.family = QStringLiteral("Helvetica");
    if (bridge_ && handle_) {
        const QString family = bridge_->char_font_family(handle_, index);
        if (!family.isEmpty()) info.family = family;
        const double size = bridge_->char_font_size(handle_, index);
        if (size > 0) info.size = size;
        info.flags = bridge_->char_font_flags(handle_, index);
        const QColor color = bridge_->char_color(handle_, index);
        if (color.isValid()) info.color = color;
    }
    return info;
}

FontInfo TextLayer::font_info(int index) const {
    if (!in_range(index)) return FontInfo{};
    // With runs [0, 5) and [5, 9), index 5 passes the first run, as 5 < 5 fails, and finds the
    // second.
    if (fonts_read()) {
        // The run holding the character: the first whose end lies past it.
        const auto run = std::upper_bound(runs_.cbegin(), runs_.cend(), index,
                                          [](int i, const FontRun& r) { return i < r.end; });
        if (run != runs_.cend()) return run->font;
    }
    {
        QMutexLocker lock(&font_mutex_);
        auto cached = font_cache_.constFind(index);
        if (cached != font_cache_.constEnd()) return *cached;
    }
    // The engine is asked without the mutex: another thread may hold the engine and wait for the mutex.
    const FontInfo info = read_font(index);
    QMutexLocker lock(&font_mutex_);
    // read_fonts may have published the runs while the engine was asked; the cache is then no
    // longer consulted and must not be refilled.
    if (!fonts_read()) font_cache_.insert(index, info);
    return info;
}

QString TextLayer::char_font_family(int index) const {
    return font_info(index).family;
}
double TextLayer::char_font_size(int index) const {
    return font_info(index).size;
}
int TextLayer::char_font_flags(int index) const {
    return font_info(index).flags;
}
QColor TextLayer::char_color(int index) const {
    return font_info(index).color;
}

bool TextLayer::char_is_bold(int index) const {
    const FontInfo info = font_info(index);
    if ((info.flags & FontInfo::kFlagForceBold) || info.weight >= 700) return true;
    const QString family = info.family.toLower();
    if (family.isEmpty()) return false;
    // Must come before the next test, because both names also end in "bold". The flag and the
    // weight were checked earlier and still win.
    if (ends_with_any(family, {"semibold", "demibold"})) return false;
    return ends_with_any(family, {"bold", "bd", "black", "heavy"});
}

bool TextLayer::char_is_italic(int index) const {
    const FontInfo info = font_info(index);
    if (info.flags & FontInfo::kFlagItalic) return true;
    const QString family = info.family.toLower();
    if (family.isEmpty()) return false;
    return ends_with_any(family, {"italic", "ital", "it", "oblique", "obl"});
}

const QList<FontRun>& TextLayer::font_runs() const {
    // Waits without a deadline, so the list is complete and no longer changes when the reference
    // is handed out.
    read_fonts();
    return runs_;
}

bool TextLayer::read_fonts(QDeadlineTimer until) const {
    if (fonts_read()) return true;
    const int n = chars_.size();
    QHash<int, FontInfo> known;
    {
        // A copy is taken so that the mutex is free during the engine reads below.
        QMutexLocker lock(&font_mutex_);
        known = font_cache_;
    }
    // Every character's font, those read before taken as they are; the time is looked at every few
    // characters, as one read is short.
    constexpr int kCharsBetweenLooks = 16;
    QList<FontInfo> fonts;
    fonts.reserve(n);
    QHash<int, FontInfo> fresh;
    for (int i = 0; i < n; ++i) {
        if (const auto k = known.constFind(i); k != known.cend()) {
            fonts.append(*k);
            continue;
        }
        fonts.append(read_font(i));
        fresh.insert(i, fonts.last());
        // Only fresh reads count, so even an expired deadline gets 16 characters further per call.
        // With 40 unread characters, two calls stop after 16 each and the third reads the last 8
        // and finishes.
        if (fresh.size() % kCharsBetweenLooks == 0 && i + 1 < n && until.hasExpired()) {
            QMutexLocker lock(&font_mutex_);
            if (!fonts_read()) font_cache_.insert(fresh);
            // True when another thread published the runs in the meantime.
            return fonts_read();
        }
    }
    QList<FontRun> runs;
    if (n > 0) {
        runs.reserve(64);
        int run_start = 0;
        // Fonts A, A, B close [0, 2) at j = 2; the append after the loop adds [2, 3), the run that
        // no change of font ends.
        for (int j = 1; j < n; ++j) {
            if (!(fonts.at(j) == fonts.at(j - 1))) {
                runs.append({run_start, j, fonts.at(j - 1)});
                run_start = j;
            }
        }
        runs.append({run_start, n, fonts.at(n - 1)});
    }
    QMutexLocker lock(&font_mutex_);
    if (fonts_read()) return true;  // another thread was first
    runs_ = std::move(runs);
    font_cache_.clear();  // the runs answer from now on
    // Comes after the runs are in place: the release store pairs with the acquire load in
    // fonts_read, so a thread that sees true also sees the finished list without locking.
    runs_built_.store(true, std::memory_order_release);
    return true;
}

}  // namespace pelmar::ui::viewer
