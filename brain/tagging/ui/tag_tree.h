#pragma once

#include <QList>
#include <QString>

#include "brain/tagging/tag_node.h"

namespace pelmar::ui::panels {

class TagSidebar;

// The display type of a tag in the tree: "H1" -> "chapter", "H2" -> "sect1", "H3" -> "sect2", "List" ->
// "list", "P" -> "p"; any other type (case-sensitive) stays as it is.
QString tag_display_type(const QString& type);

// Replaces the sidebar's tree with the root "Document Body" and one item per tag, in list order, nested by
// heading: chapters under the root, sections under the open chapter, subsections under the open section,
// paragraphs and lists under the innermost open heading; other types hang under the root. Every tag item
// carries its list index and its own type (TagSidebar::mark_tag). Expands the whole tree.
void rebuild_tag_tree(TagSidebar& sidebar, const QList<brain::tagging::TagNode>& tags);

}  // namespace pelmar::ui::panels
