#pragma once

#include "brain/tagging/tag_node.h"

#include <QString>
#include <functional>

// Lists as readers see them: the label an item is printed with ("•", "2.", "(b)") split from its words, and
// items that follow one another gathered into one list tag, one item each, nested by their indentation.
// Plain functions of values; any thread.
namespace pelmar::brain::tagging {

struct ListLabel {
    QString label;  // empty when the text starts with no label
    QString text;   // the words after it, trimmed
    bool ordered = false;
};

// "• Apples" gives "•" and "Apples"; "12) Pears" gives "12)", "Pears" and ordered; a bare number or small
// letter ("3 Pears", "b Plums") is a label too, as the text is an item already; "Plain words" gives no label
// and the words unchanged.
ListLabel split_list_label(const QString& text);

// The number or letter a line of text opens with as an item's marker ("3", "3.", "3)", "(3)", "c", "c.",
// "(c)"): its place in its sequence (1 for "1" and "a") and the style of its sequence, so the items of one
// list have one style and places one apart. A number of more than three digits (a year) is no marker.
struct ItemMarker {
    int place = 0;  // 0: the text opens with no marker
    QString style;  // "1", "1.", "1)", "(1)", "a", "a.", "a)", "(a)", "A."...
    bool follows(const ItemMarker& before) const {
        return place > 0 && style == before.style && place == before.place + 1;
    }
};
ItemMarker item_marker(const QString& text);

// Opens a list tag whose first item is `item_text` in `box`, set in `font_size`. The tag is typed "List".
void start_list(TagNode& list, const QString& item_text, const QRectF& box, double font_size);

// Adds the next item to a list tag made by start_list: an item set in by more than half an em from the one
// before opens a list inside it; an item set out again returns to the list its indentation matches.
void add_list_item(TagNode& list, const QString& item_text, const QRectF& box, double font_size);

// What a writer does at each step of walk_list; `level` is 0 for the outer list.
struct ListVisitor {
    std::function<void(int level)> begin_list;
    std::function<void(int level)> end_list;
    // `has_inner`: a list inside this item follows before end_item.
    std::function<void(const TagNode::ListItem& item, int level, bool has_inner)> begin_item;
    std::function<void(int level)> end_item;
};

// Walks a list tag's items as nested lists: the outer list, each item, and inside an item the list of the
// deeper items that follow it. A tag without items gives nothing.
void walk_list(const TagNode& list, const ListVisitor& visitor);

}  // namespace pelmar::brain::tagging
