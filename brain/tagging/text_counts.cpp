#include "brain/tagging/text_counts.h"

namespace pelmar::brain::tagging {

int count_non_space_chars(const QString& text) {
    int count = 0;
    for (const QChar c : text) {
        if (!c.isSpace()) ++count;
    }
    return count;
}

int count_words(const QString& text) {
    int count = 0;
    bool in_word = false;
    for (const QChar c : text) {
        const bool space = c.isSpace();
        if (!space && !in_word) ++count;
        in_word = !space;
    }
    return count;
}

}  // namespace pelmar::brain::tagging
