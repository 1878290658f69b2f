#pragma once

#include "brain/tagging/detected_block.h"

#include <QList>
#include <QString>

// The document's own heading structure over the detected blocks of a run: contents lines are no headings, a
// "Chapter 3" label and the title under it are one heading, and heading levels follow the document's ranking
// of its heading faces (size, then weight), with section numbers placing each face ("1 Introduction" and
// "2 Design" share a level, whatever words the title has).
namespace pelmar::brain::tagging {

class HeadingRanker {
public:
    explicit HeadingRanker(double body_size) : body_size_(body_size) {}

    // Runs every step below in order.
    void run(QList<DetectedBlock>& blocks) const;

    // A heading candidate that is a line of a table of contents (dot leaders, or a bare page number on its
    // line to the right), the contents' own title, or an index's group letter becomes a paragraph.
    int drop_contents_lines(QList<DetectedBlock>& blocks) const;
    // "Chapter 3" (or "Appendix B", "Part II") as a heading of its own followed on its page by a heading
    // title: the two become one heading. Returns how many were joined.
    int join_chapter_labels(QList<DetectedBlock>& blocks) const;
    // Consecutive heading lines of one face (a title set on two lines) become one heading.
    int join_heading_lines(QList<DetectedBlock>& blocks) const;
    // The document's first page up to its first numbered heading (a title page or title block) has its
    // headings in its largest face only; its other lines (authors, address, date) become paragraphs.
    int demote_title_page_lines(QList<DetectedBlock>& blocks) const;
    // Short lines in a face that numbered headings use become headings ("References" set like "3 Results").
    int promote_heading_face_lines(QList<DetectedBlock>& blocks) const;
    // Unnumbered heads of books and newsletters ("Film", "Harbour team"): a short line in bold or small
    // capitals, larger than the text, that stands apart (space above it, or the top of its page or
    // column) with text right below, in a face at least two such lines share, becomes a heading.
    int promote_standalone_head_lines(QList<DetectedBlock>& blocks) const;
    // Levels from the ranking of heading faces and the depth of section numbers; a title that stands above
    // numbered sections on the first page alone ranks them one level down.
    void assign_levels(QList<DetectedBlock>& blocks) const;

    // The depth a title's own number gives (1 for "3 Results", "Chapter 3" or "CHAPTER ONE:", 2 for
    // "3.1 ..."), 0 when none.
    static int number_depth(const QString& text);
    static bool is_chapter_label(const QString& text);

private:
    double body_size_ = 0.0;
};

}  // namespace pelmar::brain::tagging
