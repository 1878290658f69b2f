#pragma once

#include <QColor>
#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QRectF>
#include <QString>

#include <atomic>

namespace pelmar {
class IPdfBridge;
}

namespace pelmar::ui::viewer {

// The font of one character. `flags` is the PDF font-descriptor flags word of the character's font (fixed
// pitch 1, serif 2, symbolic 4, script 8, non-symbolic 32, italic 64, all caps 1<<16, small caps 1<<17, force
// bold 1<<18); `weight` is the font weight (400 regular, 700 bold) or 0 when the bridge does not report one.
struct FontInfo {
    static constexpr int kFlagFixedPitch = 1;
    static constexpr int kFlagSerif = 2;
    static constexpr int kFlagItalic = 64;
    static constexpr int kFlagForceBold = 1 << 18;

    QString family;
    double size = 12.0;
    int flags = 0;
    QColor color{0, 0, 0};
    int weight = 0;

    friend bool operator==(const FontInfo& a, const FontInfo& b);
};

// Characters [start, end) that share one font.
struct FontRun {
    int start = 0;
    int end = 0;
    FontInfo font;
};

// One match of TextLayer::find_all.
struct TextLayerHit {
    int start = 0;
    int length = 0;
};

// The text of one page: every character's box (page space: PDF points, y up, origin at the media box's
// lower-left corner), its UTF-16 code unit and the page text, read once from the bridge when the layer is
// built; fonts are read lazily and cached. Indices are character indices; a boundary index i lies just before
// character i. Out-of-range indices never read outside the lists: each query answers its neutral value.
//
// Threads: built and queried on the GUI thread. The font queries and read_fonts may be called from any thread:
// they guard the fonts with the layer's font mutex, which is never held while the engine is asked, so a reader
// that holds the engine and one that waits for it cannot hold each other up. Once read_fonts has run (here or
// on a worker), every font query answers from the page's font runs without asking the engine. The layer owns its text page handle and closes it
// on destruction, so it must not outlive its bridge's document (the layer manager is cleared on open and
// close).
class TextLayer {
public:
    struct CharInfo {
        int index = 0;
        QRectF box;          // page space when valid; as reported otherwise
        quint16 code = 0;    // low 16 bits of the character's code
        bool valid = false;  // the reported box had positive width and height
    };

    // Reads the page's characters. A null bridge, a negative page or a page whose text cannot be loaded gives
    // a layer with no characters.
    TextLayer(IPdfBridge* bridge, int page);
    ~TextLayer();
    TextLayer(const TextLayer&) = delete;
    TextLayer& operator=(const TextLayer&) = delete;

    int page() const { return page_; }
    // The bridge the layer was read through (and closes its text page through).
    IPdfBridge* bridge() const { return bridge_; }
    int char_count() const { return chars_.size(); }
    bool has_text_page() const { return handle_ != nullptr; }
    // False when the page was read under a hold of the engine that kept a fact of the file out (glyph names not
    // read yet, IPdfBridge::text_page_complete): some characters read as their bare codes. Read it again
    // without holding the engine.
    bool complete() const { return complete_; }
    // For a layer whose document is already gone: its text page is left to the engine rather than closed
    // through a bridge that no longer holds it. Fonts not yet read answer their neutral values then.
    void forget_text_page() { handle_ = nullptr; }
    const QList<CharInfo>& chars() const { return chars_; }

    // The stored box (valid or not); empty out of range.
    QRectF char_box(int index) const;
    // The box of a valid character; empty otherwise.
    QRectF fetch_char_box(int index) const;
    // The character nearest to the page point on its printed line, or -1: the line (characters grouped by the
    // vertical overlap of their boxes) whose middle lies nearest the point's height, then its character whose
    // centre is nearest at or left of x (else the line's leftmost). The third argument is ignored; the line's
    // middle must lie within twice the tolerance (30 points for a tolerance of 0 or less).
    int char_at(double x, double y, double unused, double tolerance) const;
    int char_at_line(double x, double y, double unused, double tolerance) const;
    // The folded code (typographic spaces and the degree sign read as a space); 0 out of range.
    quint16 char_code(int index) const;
    QString text_in_range(int start, int length) const;
    // The range as a reader copies it: the engine's line ends ("\r\n") as one "\n", its mark of a hyphen
    // that breaks a word at a line end as the "-" the page shows, code 0 as a space.
    QString reading_text(int start, int length) const;
    const QString& full_text() const { return text_; }
    int word_start(int boundary) const;
    int word_end(int boundary) const;
    // The first character of the printed line that holds character `index` (`index` itself for a character
    // on no line), and one past its last solid character.
    int line_start(int index) const;
    int line_end(int index) const;
    // Whether a folded code separates words (white space and the punctuation !"'(),./:;?[\]{|}).
    static bool is_word_separator(quint16 folded_code);
    // One rectangle per run of characters on one text line, in character order, page space.
    QList<QRectF> rects_in_range(int start, int length) const;
    // Every (overlapping) occurrence of `query` in the page text as search reads it (searchable_text: a
    // line-end hyphen joins its word, white space runs read as one space), in ascending start order; a hit
    // that spans a line break or such a hyphen covers those characters too.
    QList<TextLayerHit> find_all(const QString& query, Qt::CaseSensitivity sensitivity,
                                 bool whole_words) const;

    // The character's font ("Helvetica", 12 pt, black where the bridge tells nothing); for an index out of
    // range an empty family. Cached per character.
    FontInfo font_info(int index) const;
    QString char_font_family(int index) const;
    double char_font_size(int index) const;
    int char_font_flags(int index) const;
    QColor char_color(int index) const;
    // Bold: the force-bold flag, a weight of 700 or more, or a family ending in a bold name ("Bold", "Bd",
    // "Black", "Heavy"; not "SemiBold"/"DemiBold"). The fixed-pitch and serif flags say nothing about weight.
    bool char_is_bold(int index) const;
    // Italic: the italic flag, or a family ending in "Italic", "Ital", "It", "Oblique" or "Obl".
    bool char_is_italic(int index) const;
    // Maximal runs of characters with equal fonts, covering the page; read (read_fonts) on the first call.
    // The list does not change once read.
    const QList<FontRun>& font_runs() const;
    // Reads the font of every character of the page through the engine and keeps them as font runs, unless
    // that is done already; true once they are all read. A worker may read them while the window goes on with
    // the page's text. Past `until` the read stops (the fonts read so far are kept for the next read) and
    // answers false: the window's thread reads what it can in its time and leaves the rest to a worker.
    bool read_fonts(QDeadlineTimer until = QDeadlineTimer(QDeadlineTimer::Forever)) const;
    // Whether every character's font is read, so that no font query asks the engine any more.
    bool fonts_read() const { return runs_built_.load(std::memory_order_acquire); }

private:
    // One printed line: the union of its solid boxes and its characters left to right.
    struct TextLine {
        QRectF rect;
        QList<int> chars;
    };

    static quint16 fold(quint16 code);
    // Groups the characters into printed lines on first use (reading_order::group_lines).
    void build_lines() const;
    bool in_range(int index) const { return index >= 0 && index < chars_.size(); }
    bool is_solid(int index) const;
    // The character's font as the engine tells it (the caller checks the range).
    FontInfo read_font(int index) const;

    IPdfBridge* bridge_;
    int page_;
    void* handle_ = nullptr;
    bool complete_ = true;
    double origin_x_ = 0;
    double origin_y_ = 0;
    QList<CharInfo> chars_;
    QString text_;

    mutable QList<TextLine> lines_;
    mutable QList<int> line_of_;  // per character: its line in lines_, or -1
    mutable bool lines_built_ = false;

    // The fonts asked one by one before the page's runs were read; written under font_mutex_.
    mutable QMutex font_mutex_;
    mutable QHash<int, FontInfo> font_cache_;
    // Written once, under font_mutex_, before runs_built_ turns true; read freely after that.
    mutable QList<FontRun> runs_;
    mutable std::atomic<bool> runs_built_{false};
};

}  // namespace pelmar::ui::viewer
