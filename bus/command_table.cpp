// The command table: one row per command, appended in a fixed order that callers rely on (neither id nor name
// order). Ids, names and source lists are matched exactly by issuers elsewhere, so change a row only with
// them.
#include "bus/command_table.h"

#include <QDebug>

namespace pelmar {

using namespace Qt::StringLiterals;

// Builds the table anew on each call and hands it over by value; nothing is kept between calls.
// The router reads the id, name, source list and handler list of a row. A handler receives only
// the id, tab, source and payload, so it tells commands apart by id, not by the action text.
// Handler keys must equal, letter for letter, those given to register_handler: a key with no
// handler passes the lookup and shows up only at dispatch.
QList<SignalContract> all_contracts() {
    // Source lists shared by many rows.
    const QStringList m{u"Menu"_s};
    // An edit to one of these lists reaches every row that uses it. The router admits a fixed set
    // of names before it reads a row's list, and "Menu", "Toolbar" and "Keyboard" are in that set,
    // so a row with `m` takes "Toolbar" as well. The lists differ for names outside the set and
    // for other spellings: "toolbar" passes a row with `mt` and is refused by a row with `m`.
    const QStringList mt{u"Menu"_s, u"Toolbar"_s};
    const QStringList mtk{u"Menu"_s, u"Toolbar"_s, u"Keyboard"_s};
    const QStringList mtkm{u"Menu"_s, u"Toolbar"_s, u"Keyboard"_s, u"Mouse"_s};
    const QStringList mtka{u"Menu"_s, u"Toolbar"_s, u"Keyboard"_s, u"API"_s};
    const QStringList mta{u"Menu"_s, u"Toolbar"_s, u"API"_s};
    const QStringList mtv{u"Menu"_s, u"Toolbar"_s, u"Viewer"_s};
    const QStringList mk{u"Menu"_s, u"Keyboard"_s};
    const QStringList mks{u"Menu"_s, u"Keyboard"_s, u"SearchPanel"_s};
    const QStringList mcc{u"Menu"_s, u"ContextMenu"_s, u"CommentPanel"_s};
    // "ModeToolbar" is not in the router's fixed set, so this list is what lets it in: MODE_PEN
    // accepts it, while MODE_HAND, which uses `mtk`, refuses it.
    const QStringList tmode{u"Menu"_s, u"Toolbar"_s, u"ModeToolbar"_s, u"Keyboard"_s};
    // "DocOpsToolbar" is also outside the fixed set. It gets through only on rows that use this
    // list or the next one, or that spell the name out themselves, such as DOC_CROP_PAGES.
    const QStringList ops{u"Menu"_s, u"Toolbar"_s, u"DocOpsToolbar"_s, u"ContextMenu"_s};
    const QStringList fops{u"FileMenu"_s, u"DocOpsToolbar"_s, u"Menu"_s, u"Toolbar"_s, u"API"_s};
    // Source names are compared whole, not by prefix, so "Viewer" does not cover "ViewerWidget"
    // and both have to be listed.
    const QStringList scroll{u"Viewer"_s, u"ViewerWidget"_s, u"Mouse"_s, u"Keyboard"_s};
    const QStringList ha{u"Handler"_s, u"API"_s};
    const QStringList sa{u"SettingsDialog"_s, u"API"_s};

    QList<SignalContract> list;
    // Room taken up front to spare reallocations while the rows are added. It is no limit: a row
    // beyond the 260th is still appended.
    list.reserve(260);
    // Captures the list by reference and appends one row per call. The two string lists have the
    // same type, and so do the name, action and capability texts, so the compiler does not notice
    // swapped arguments: keep the order id, name, sources, handlers, action, capability.
    const auto add = [&list](CommandId id, const char16_t* name, const QStringList& from,
                             const QStringList& to, const char16_t* action, const char16_t* capability) {
        detail::add_contract(list, id, QString::fromUtf16(name), from, to, QString::fromUtf16(action),
                             QString::fromUtf16(capability));
    };

    // Each name in this list is also in the router's fixed set, so the list itself adds only other
    // spellings, such as "filemenu" or "cli".
    add(100, u"DOC_OPEN",
        {u"Menu"_s, u"Toolbar"_s, u"Keyboard"_s, u"Plugin"_s, u"API"_s, u"FileMenu"_s, u"RecentMenu"_s,
         u"Drop"_s, u"TabManager"_s, u"main-cli"_s, u"Cli"_s, u"ipc"_s, u"IPC"_s},
        {u"document"_s}, u"open_document", u"open");
    add(101, u"DOC_SAVE", mtka, {u"document"_s}, u"save_document", u"save");
    // Ids do not run in order inside a group, so look through the whole table before taking a free
    // number. Of two rows with one id the router keeps the later, and the earlier command is gone
    // without a message.
    add(104, u"DOC_SAVE_AS", mtka, {u"document"_s}, u"save_document_as", u"save");
    add(102, u"DOC_CLOSE", mtka, {u"document"_s}, u"close_document", u"close");
    add(103, u"DOC_NEW", mtk, {u"document"_s}, u"new_document", u"close");
    // The handler list decides who serves a command, not the first part of its name: DOC_PRINT
    // goes to "print", DOC_EXIT to "window" and EDIT_DELETE to "viewer".
    add(106, u"DOC_PRINT", mtk, {u"print"_s}, u"print_document", u"print");
    add(107, u"DOC_PRINT_PREVIEW", mtk, {u"print"_s}, u"print_preview", u"print");
    add(110, u"DOC_PROPERTIES", mtk, {u"document"_s}, u"show_properties", u"");
    add(124, u"DOC_EXIT", mtk, {u"window"_s}, u"exit_app", u"");
    add(105, u"DOC_EXPORT_PDF", mt, {u"print"_s}, u"export_pdf", u"export");
    add(126, u"DOC_EXPORT_PNG", mt, {u"print"_s}, u"export_png", u"export");
    add(127, u"DOC_EXPORT_JPG", mt, {u"print"_s}, u"export_jpg", u"export");
    // Both handlers are called, "print" before "text". With issue() the command is ok only if both
    // say so, and where both return a value under the same data key, that of "text" stays.
    add(128, u"DOC_EXPORT_TEXT", mt, {u"print"_s, u"text"_s}, u"export_text", u"export");
    add(129, u"DOC_EXPORT_HTML", mt, {u"print"_s}, u"export_html", u"export");
    // The router does not stop at the first handler that could undo something: "markup" and then
    // "edit" get every undo. For issue() to report success, the one with nothing to undo must
    // answer ok too. Redo works the same way.
    add(202, u"EDIT_UNDO", mtk, {u"markup"_s, u"edit"_s}, u"undo", u"");
    add(203, u"EDIT_REDO", mtk, {u"markup"_s, u"edit"_s}, u"redo", u"");
    add(208, u"EDIT_CUT", mtk, {u"edit"_s}, u"cut", u"");
    add(205, u"EDIT_COPY", mtk, {u"edit"_s}, u"copy", u"");
    add(211, u"EDIT_COPY_TEXT", {u"Menu"_s, u"Toolbar"_s, u"Keyboard"_s, u"Viewer"_s, u"TextEditor"_s},
        {u"edit"_s, u"text"_s}, u"copy_text", u"");
    add(213, u"EDIT_COPY_PAGE", mtk, {u"edit"_s}, u"copy_page", u"");
    add(207, u"EDIT_PASTE", mtk, {u"edit"_s}, u"paste", u"");
    add(200, u"EDIT_DELETE", mtk, {u"viewer"_s}, u"delete_annotation", u"");
    add(209, u"EDIT_SELECT_ALL", mtk, {u"edit"_s, u"text"_s}, u"select_all", u"");
    add(237, u"EDIT_FIND_NEXT", mks, {u"search"_s}, u"find_next", u"");
    add(238, u"EDIT_FIND_PREV", mks, {u"search"_s}, u"find_prev", u"");
    // "search" gets the command before "text_edit", within the same call. The signal is constant,
    // so the first handler cannot pass anything to the second through it.
    add(210, u"EDIT_FIND_REPLACE", mtk, {u"search"_s, u"text_edit"_s}, u"find_replace", u"");
    add(300, u"VIEW_ZOOM_IN", mtkm, {u"zoom"_s}, u"zoom_in", u"render");
    add(301, u"VIEW_ZOOM_OUT", mtkm, {u"zoom"_s}, u"zoom_out", u"render");
    add(307, u"VIEW_ZOOM_COMBO", {u"Menu"_s, u"Toolbar"_s, u"Viewer"_s, u"ZoomToolbar"_s}, {u"zoom"_s},
        u"zoom_combo", u"render");
    add(309, u"VIEW_ACTUAL_SIZE", mtkm, {u"zoom"_s}, u"actual_size", u"render");
    add(306, u"VIEW_FIT_WIDTH", mtk, {u"zoom"_s}, u"fit_width", u"render");
    // Goes to "zoom" like the rows around it, although its name begins like those that go to
    // "layout". The "layout" handler does not receive 354.
    add(354, u"LAYOUT_FIT_PAGE", mtk, {u"zoom"_s}, u"fit_page", u"render");
    add(302, u"VIEW_NEXT_PAGE", mtkm, {u"navigation"_s}, u"next_page", u"render");
    add(303, u"VIEW_PREV_PAGE", mtkm, {u"navigation"_s}, u"prev_page", u"render");
    add(374, u"NAV_GOTO_PAGE", {u"Menu"_s, u"Viewer"_s, u"ThumbnailPanel"_s, u"API"_s}, {u"navigation"_s},
        u"goto_page", u"render");
    add(370, u"NAV_FIRST_PAGE", mtkm, {u"navigation"_s}, u"first_page", u"render");
    add(373, u"NAV_LAST_PAGE", mtkm, {u"navigation"_s}, u"last_page", u"render");
    // "CommentPanel" is in the router's fixed set, so the panel can issue the other navigation
    // commands as well, though their lists do not name it.
    add(379, u"NAV_GOTO_ANNOTATION", {u"CommentPanel"_s, u"API"_s}, {u"navigation"_s}, u"goto_annotation",
        u"render");
    add(397, u"NAV_SCROLL_SET", scroll, {u"navigation"_s}, u"set_scroll", u"render");
    add(398, u"NAV_SCROLL_BY", scroll, {u"navigation"_s}, u"scroll_by", u"render");
    // The same handler and the same actions come back under PAGE_ROTATE_L and PAGE_ROTATE_R (1207
    // and 1208). As the signal carries only the id, the "page" handler has to know both pairs to
    // serve both.
    add(304, u"VIEW_ROTATE_L", mtk, {u"page"_s}, u"rotate_left", u"");
    add(305, u"VIEW_ROTATE_R", mtk, {u"page"_s}, u"rotate_right", u"");
    // Showing and hiding are two commands, so the issuer states the end state it wants. Both ids
    // of a pair go to "viewer", and a new panel that follows this scheme takes two rows.
    add(325, u"VIEW_SHOW_SIDEBAR", mtk, {u"viewer"_s}, u"show_sidebar", u"");
    add(326, u"VIEW_HIDE_SIDEBAR", mtk, {u"viewer"_s}, u"hide_sidebar", u"");
    add(323, u"VIEW_SHOW_TOOLBAR", m, {u"viewer"_s}, u"show_toolbar", u"");
    add(324, u"VIEW_HIDE_TOOLBAR", m, {u"viewer"_s}, u"hide_toolbar", u"");
    add(327, u"VIEW_SHOW_STATUSBAR", m, {u"viewer"_s}, u"show_statusbar", u"");
    add(328, u"VIEW_HIDE_STATUSBAR", m, {u"viewer"_s}, u"hide_statusbar", u"");
    add(312, u"VIEW_FULLSCREEN", mtk, {u"viewer"_s}, u"fullscreen", u"");
    add(313, u"VIEW_EXIT_FULLSCREEN", mk, {u"viewer"_s}, u"exit_fullscreen", u"");
    add(341, u"VIEW_THUMBNAILS", m, {u"viewer"_s}, u"show_thumbnails", u"");
    add(342, u"VIEW_OUTLINE", m, {u"viewer"_s}, u"show_outline", u"");
    add(310, u"VIEW_SEARCH", mks, {u"search"_s}, u"search", u"");
    add(350, u"LAYOUT_SINGLE", mtk, {u"layout"_s}, u"layout_single", u"");
    add(351, u"LAYOUT_TWO", mtk, {u"layout"_s}, u"layout_two", u"");
    add(353, u"LAYOUT_CONTINUOUS", mtk, {u"layout"_s}, u"layout_continuous", u"");
    // Numbers do not mark out a group: 395 and 396 are layouts, while 397 and 398 are the scroll
    // commands above. Code that sorts commands by id range would mix them up.
    add(395, u"LAYOUT_TWO_CONTINUOUS", mtk, {u"layout"_s}, u"layout_two_continuous", u"");
    add(359, u"LAYOUT_TWO_COVER", mtk, {u"layout"_s}, u"layout_two_cover", u"");
    add(396, u"LAYOUT_TWO_COVER_CONTINUOUS", mtk, {u"layout"_s}, u"layout_two_cover_continuous", u"");
    add(358, u"LAYOUT_TWO_FACING", m, {u"layout"_s}, u"layout_two_facing", u"");
    add(352, u"LAYOUT_GRID", m, {u"layout"_s}, u"layout_grid", u"");
    add(357, u"LAYOUT_AUTO", m, {u"layout"_s}, u"layout_auto", u"");
    add(369, u"LAYOUT_TOGGLE_MODE", mk, {u"layout"_s}, u"layout_toggle", u"");
    add(368, u"LAYOUT_RESET", m, {u"layout"_s}, u"layout_reset", u"");
    add(1200, u"PAGE_INSERT", mt, {u"page"_s}, u"insert_page", u"");
    add(1201, u"PAGE_DELETE", mt, {u"page"_s}, u"delete_page", u"");
    // DOC_DUPLICATE_PAGE (140) has the same action text but goes to "document_ops". The two
    // commands have different owners, so a change in the "page" handler does not reach the other.
    add(1202, u"PAGE_DUPLICATE", mt, {u"page"_s}, u"duplicate_page", u"");
    add(1207, u"PAGE_ROTATE_L", mtk, {u"page"_s}, u"rotate_left", u"");
    add(1208, u"PAGE_ROTATE_R", mtk, {u"page"_s}, u"rotate_right", u"");
    add(1209, u"PAGE_ROTATE_180", m, {u"page"_s}, u"rotate_180", u"");
    add(1203, u"PAGE_MOVE_UP", mt, {u"page"_s}, u"move_up", u"");
    add(1204, u"PAGE_MOVE_DOWN", mt, {u"page"_s}, u"move_down", u"");
    // The one row of this block that leaves "page" out: extracting belongs to "document_ops", as
    // does DOC_EXTRACT_PAGES (130).
    add(1212, u"PAGE_EXTRACT", mt, {u"document_ops"_s}, u"extract_page", u"export");
    add(1227, u"PAGE_MERGE", mt, {u"page"_s, u"print"_s}, u"merge_pages", u"export");
    // Only this list names "AutoDetect", yet underline and strikeout accept it too, because it is
    // in the router's fixed set. Leaving such a name off a row does not bar it from that row.
    add(400, u"MARKUP_HIGHLIGHT", {u"Menu"_s, u"Toolbar"_s, u"Mouse"_s, u"ContextMenu"_s, u"AutoDetect"_s},
        {u"markup"_s}, u"highlight", u"annotate");
    add(401, u"MARKUP_UNDERLINE", {u"Menu"_s, u"Toolbar"_s, u"Mouse"_s, u"ContextMenu"_s}, {u"markup"_s},
        u"underline", u"annotate");
    add(402, u"MARKUP_STRIKEOUT", {u"Menu"_s, u"Toolbar"_s, u"Mouse"_s, u"ContextMenu"_s}, {u"markup"_s},
        u"strikeout", u"annotate");
    add(403, u"MARKUP_SQUIGGLY", mt, {u"markup"_s}, u"squiggly", u"annotate");
    add(405, u"MARKUP_CLEAR", m, {u"markup"_s}, u"clear_markup", u"annotate");
    // Deleting has several commands, each with its own owner: this one goes to "markup",
    // EDIT_DELETE (200) to "viewer", COMMENT_DELETE (503) to "comment" and PDF_ANNOT_DELETE (1504)
    // to "document_ops". A change to one leaves the others as they are.
    add(415, u"MARKUP_DELETE", {u"ContextMenu"_s, u"AnnotationPanel"_s}, {u"markup"_s}, u"delete_markup",
        u"annotate");
    add(406, u"MARKUP_COLOR_YELLOW", m, {u"markup"_s}, u"color_yellow", u"");
    add(407, u"MARKUP_COLOR_GREEN", m, {u"markup"_s}, u"color_green", u"");
    add(408, u"MARKUP_COLOR_RED", m, {u"markup"_s}, u"color_red", u"");
    add(409, u"MARKUP_COLOR_BLUE", m, {u"markup"_s}, u"color_blue", u"");
    add(410, u"MARKUP_OPACITY", m, {u"markup"_s}, u"set_opacity", u"");
    add(420, u"DRAW_PEN", mtv, {u"draw"_s}, u"pen", u"annotate");
    add(422, u"DRAW_HIGHLIGHTER", mtv, {u"draw"_s}, u"highlighter", u"annotate");
    add(425, u"DRAW_ERASER", mtv, {u"draw"_s}, u"eraser", u"annotate");
    add(435, u"DRAW_CLEAR_ALL", m, {u"draw"_s}, u"clear_all", u"annotate");
    // Separate from EDIT_UNDO (202), which goes to "markup" and "edit" and does not reach "draw".
    // Undoing a stroke through the "draw" handler takes this command.
    add(436, u"DRAW_UNDO", mk, {u"draw"_s}, u"undo", u"");
    add(437, u"DRAW_REDO", mk, {u"draw"_s}, u"redo", u"");
    add(427, u"DRAW_STROKE_WIDTH", m, {u"draw"_s}, u"stroke_width", u"");
    add(428, u"DRAW_STROKE_COLOR", m, {u"draw"_s}, u"stroke_color", u"");
    add(429, u"DRAW_STROKE_OPACITY", m, {u"draw"_s}, u"stroke_opacity", u"");
    // Shapes have no handler of their own. They share "draw" with the pen and the eraser, so a
    // missing "draw" registration disables this whole block as well.
    add(440, u"SHAPE_RECTANGLE", mtv, {u"draw"_s}, u"shape_rect", u"annotate");
    add(441, u"SHAPE_CIRCLE", mtv, {u"draw"_s}, u"shape_circle", u"annotate");
    add(442, u"SHAPE_ELLIPSE", mtv, {u"draw"_s}, u"shape_ellipse", u"annotate");
    add(446, u"SHAPE_LINE", mtv, {u"draw"_s}, u"shape_line", u"annotate");
    add(447, u"SHAPE_ARROW", mtv, {u"draw"_s}, u"shape_arrow", u"annotate");
    add(453, u"SHAPE_STAMP", mtv, {u"draw"_s}, u"shape_stamp", u"annotate");
    add(530, u"TEXT_ADD", mtkm, {u"text_edit"_s}, u"add_text", u"edit");
    add(531, u"TEXT_EDIT", {u"Menu"_s, u"Mouse"_s, u"Viewer"_s}, {u"text_edit"_s}, u"edit_text", u"edit");
    add(552, u"TEXT_REPLACE", {u"TextEditor"_s, u"Menu"_s, u"API"_s}, {u"text_edit"_s}, u"replace_text",
        u"edit");
    add(532, u"TEXT_DELETE", {u"TextEditor"_s, u"Menu"_s}, {u"text_edit"_s}, u"delete_text", u"edit");
    // The TEXT_ commands have two owners. Adding, changing and formatting text go to "text_edit";
    // extracting, copying, wrapping and rotating go to "text". Check the row before adding a case
    // to either handler.
    add(557, u"TEXT_EXTRACT", {u"Menu"_s, u"API"_s}, {u"text"_s}, u"extract_text", u"");
    // EDIT_COPY_TEXT (211) has the same action text but calls "edit" first and then "text". The
    // "text" handler therefore sees two copy commands, told apart by their ids.
    add(548, u"TEXT_COPY", {u"TextEditor"_s, u"Viewer"_s}, {u"text"_s}, u"copy_text", u"");
    add(533, u"TEXT_FONT", m, {u"text_edit"_s}, u"font", u"");
    add(534, u"TEXT_SIZE", m, {u"text_edit"_s}, u"size", u"");
    add(535, u"TEXT_BOLD", mk, {u"text_edit"_s}, u"bold", u"");
    add(536, u"TEXT_ITALIC", mk, {u"text_edit"_s}, u"italic", u"");
    add(537, u"TEXT_UNDERLINE", mk, {u"text_edit"_s}, u"underline", u"");
    add(538, u"TEXT_STRIKEOUT", m, {u"text_edit"_s}, u"strikeout", u"");
    add(539, u"TEXT_COLOR", m, {u"text_edit"_s}, u"color", u"");
    add(540, u"TEXT_BG_COLOR", m, {u"text_edit"_s}, u"bg_color", u"");
    add(541, u"TEXT_ALIGN_L", m, {u"text_edit"_s}, u"align_left", u"");
    add(542, u"TEXT_ALIGN_C", m, {u"text_edit"_s}, u"align_center", u"");
    add(543, u"TEXT_ALIGN_R", m, {u"text_edit"_s}, u"align_right", u"");
    add(544, u"TEXT_ALIGN_J", m, {u"text_edit"_s}, u"align_justify", u"");
    add(558, u"TEXT_WRAP", m, {u"text"_s}, u"wrap", u"");
    add(559, u"TEXT_ROTATE", m, {u"text"_s}, u"rotate", u"");
    // Calls "text" and then "ocr". The OCR_ rows further down go to "ocr" alone.
    add(556, u"TEXT_OCR", m, {u"text"_s, u"ocr"_s}, u"ocr", u"");
    // The page viewer's text properties dialog: the selection (from "ViewerWidget") and text annotations
    // (from "TextPropertiesDialog", and the context menu component's annotation entries) reach the text
    // handler.
    add(1405, u"ANNOTATION_TEXT_PROPERTIES", {u"TextPropertiesDialog"_s, u"ViewerWidget"_s, u"ContextMenu"_s},
        {u"text"_s}, u"text_properties", u"");
    // "AutoComment" is admitted by this row and no other: it is not in the router's fixed set, so
    // COMMENT_ADD_TEXTBOX issued under that name is refused.
    add(520, u"COMMENT_ADD_STICKY", {u"Menu"_s, u"Toolbar"_s, u"Mouse"_s, u"AutoComment"_s}, {u"comment"_s},
        u"add_sticky", u"annotate");
    add(521, u"COMMENT_ADD_TEXTBOX", {u"Menu"_s, u"Toolbar"_s, u"Mouse"_s}, {u"comment"_s}, u"add_textbox",
        u"annotate");
    add(522, u"COMMENT_ADD_CLOUD", {u"Menu"_s, u"Toolbar"_s, u"Mouse"_s}, {u"comment"_s}, u"add_cloud",
        u"annotate");
    add(523, u"COMMENT_CLEAR", mt, {u"comment"_s}, u"clear_comments", u"annotate");
    add(500, u"COMMENT_ADD", mt, {u"comment"_s}, u"comment_add", u"annotate");
    // A different command from COMMENT_ADD_STICKY (520), though both go to "comment": the ids and
    // the action texts differ, and an issuer has to pick one of them.
    add(517, u"COMMENT_STICKY_NOTE", mtk, {u"comment"_s}, u"sticky_note", u"annotate");
    add(518, u"COMMENT_CALLOUT", mt, {u"comment"_s}, u"callout", u"annotate");
    add(501, u"COMMENT_REPLY", mcc, {u"comment"_s}, u"comment_reply", u"annotate");
    add(502, u"COMMENT_EDIT", mcc, {u"comment"_s}, u"comment_edit", u"annotate");
    add(503, u"COMMENT_DELETE", mcc, {u"comment"_s}, u"comment_delete", u"annotate");
    add(504, u"COMMENT_RESOLVE", mcc, {u"comment"_s}, u"comment_resolve", u"annotate");
    // The list is shorter than that of COMMENT_RESOLVE, but "ContextMenu" and "CommentPanel" can
    // issue this one too, since the router's fixed set holds both names.
    add(505, u"COMMENT_UNRESOLVE", m, {u"comment"_s}, u"comment_unresolve", u"annotate");
    add(508, u"COMMENT_NEXT", mtk, {u"comment"_s}, u"next_comment", u"");
    add(509, u"COMMENT_PREV", mtk, {u"comment"_s}, u"prev_comment", u"");
    // Showing the panel is work for "viewer". The "comment" handler, which gets the rows around
    // this one, is not told.
    add(507, u"COMMENT_SHOW", mtk, {u"viewer"_s}, u"show_comments_panel", u"");
    add(510, u"COMMENT_EXPORT", mt, {u"comment"_s}, u"export_comments", u"");
    add(511, u"COMMENT_IMPORT", mt, {u"comment"_s}, u"import_comments", u"");
    add(460, u"COMPARE_PDF", mt, {u"compare"_s}, u"compare_pdf", u"compare");
    add(461, u"COMPARE_NEXT_DIFF", mtk, {u"compare"_s}, u"next_diff", u"");
    add(462, u"COMPARE_PREV_DIFF", mtk, {u"compare"_s}, u"prev_diff", u"");
    add(463, u"COMPARE_MERGE", mt, {u"compare"_s}, u"merge_docs", u"");
    add(482, u"COMPARE_SWAP", mt, {u"compare"_s}, u"swap", u"");
    add(600, u"IMG_IMPORT", mt, {u"image"_s}, u"import_image", u"");
    add(601, u"IMG_EXPORT", mt, {u"image"_s}, u"export_image", u"");
    add(602, u"IMG_REPLACE", mt, {u"image"_s}, u"replace_image", u"");
    add(603, u"IMG_REMOVE", mt, {u"image"_s}, u"remove_image", u"");
    // The action text "rotate_left" also stands in rows 304 and 1207, which go to "page". An
    // action text is therefore no unique key for a command; the id is.
    add(607, u"IMG_ROTATE_L", mt, {u"image"_s}, u"rotate_left", u"");
    add(608, u"IMG_ROTATE_R", mt, {u"image"_s}, u"rotate_right", u"");
    add(620, u"IMG_BRIGHTNESS", m, {u"image"_s}, u"brightness", u"");
    add(621, u"IMG_CONTRAST", m, {u"image"_s}, u"contrast", u"");
    add(622, u"IMG_SATURATION", m, {u"image"_s}, u"saturation", u"");
    add(636, u"IMG_AUTO_ENHANCE", m, {u"image"_s}, u"auto_enhance", u"");
    add(639, u"IMG_RESET", m, {u"image"_s}, u"reset", u"");
    add(648, u"IMG_INVERT", m, {u"image"_s}, u"invert", u"");
    add(646, u"IMG_BLACK_WHITE", m, {u"image"_s}, u"black_white", u"");
    add(647, u"IMG_SEPIA", m, {u"image"_s}, u"sepia", u"");
    // The filters go to the "image" handler along with the IMG_ rows; there is no "filter" key to
    // register.
    add(650, u"FILTER_BLUR", m, {u"image"_s}, u"filter_blur", u"");
    add(651, u"FILTER_GAUSSIAN_BLUR", m, {u"image"_s}, u"filter_gaussian_blur", u"");
    add(654, u"FILTER_SHARPEN", m, {u"image"_s}, u"filter_sharpen", u"");
    add(656, u"FILTER_NOISE", m, {u"image"_s}, u"filter_noise", u"");
    add(658, u"FILTER_PIXELATE", m, {u"image"_s}, u"filter_pixelate", u"");
    add(660, u"FILTER_EMBOSS", m, {u"image"_s}, u"filter_emboss", u"");
    add(661, u"FILTER_EDGE_DETECT", m, {u"image"_s}, u"filter_edge_detect", u"");
    add(664, u"FILTER_CARTOON", m, {u"image"_s}, u"filter_cartoon", u"");
    add(665, u"FILTER_SKETCH", m, {u"image"_s}, u"filter_sketch", u"");
    add(666, u"FILTER_VIGNETTE", m, {u"image"_s}, u"filter_vignette", u"");
    add(694, u"IMG_WATERMARK", mt, {u"image"_s}, u"watermark", u"");
    add(696, u"IMG_QR_CODE", mt, {u"image"_s}, u"qr_code", u"");
    add(697, u"IMG_SIGNATURE", mt, {u"image"_s}, u"signature", u"");
    add(693, u"IMG_TEXT_OVERLAY", mt, {u"image"_s}, u"text_overlay", u"");
    add(1000, u"OCR_IMAGE", mt, {u"ocr"_s}, u"ocr_image", u"");
    add(1001, u"OCR_PAGE", mt, {u"ocr"_s}, u"ocr_page", u"");
    add(1002, u"OCR_DOCUMENT", mt, {u"ocr"_s}, u"ocr_document", u"");
    add(1004, u"OCR_REGION", mt, {u"ocr"_s}, u"ocr_region", u"");
    add(1010, u"OCR_CANCEL", m, {u"ocr"_s}, u"cancel", u"");
    add(1011, u"OCR_PAUSE", m, {u"ocr"_s}, u"pause", u"");
    add(1012, u"OCR_RESUME", m, {u"ocr"_s}, u"resume", u"");
    add(1015, u"OCR_COPY", m, {u"ocr"_s}, u"copy", u"");
    // DOC_EXPORT_TEXT (128) has the same action text but goes to "print" and "text". This row and
    // the next reach "ocr" only, so the two kinds of export can differ in what they write.
    add(1016, u"OCR_EXPORT_TEXT", mt, {u"ocr"_s}, u"export_text", u"");
    add(1017, u"OCR_EXPORT_PDF", mt, {u"ocr"_s}, u"export_pdf", u"");
    add(1019, u"OCR_EXPORT_SEARCHABLE_PDF", mt, {u"ocr"_s}, u"export_searchable_pdf", u"");
    // Each language is a command of its own, so the id alone says which one is meant. Another
    // language takes a new row here and a handler under "ocr" that knows its id.
    add(1020, u"OCR_LANG_TAMIL", m, {u"ocr"_s}, u"lang_ta", u"");
    add(1021, u"OCR_LANG_ENGLISH", m, {u"ocr"_s}, u"lang_en", u"");
    add(1022, u"OCR_LANG_HINDI", m, {u"ocr"_s}, u"lang_hi", u"");
    add(1035, u"OCR_LANG_AUTO", m, {u"ocr"_s}, u"lang_auto", u"");
    add(1040, u"OCR_MODE_FAST", m, {u"ocr"_s}, u"mode_fast", u"");
    add(1041, u"OCR_MODE_ACCURATE", m, {u"ocr"_s}, u"mode_accurate", u"");
    add(1043, u"OCR_DESKEW", m, {u"ocr"_s}, u"deskew", u"");
    add(1045, u"OCR_DENOISE", m, {u"ocr"_s}, u"denoise", u"");
    add(1048, u"OCR_TABLE_DETECT", m, {u"ocr"_s}, u"table_detect", u"");
    add(1052, u"OCR_BARCODE", m, {u"ocr"_s}, u"barcode", u"");
    add(1150, u"SIGN_ADD", mt, {u"sign"_s}, u"add_signature", u"");
    add(1151, u"SIGN_REMOVE", mt, {u"sign"_s}, u"remove_signature", u"");
    add(1153, u"SIGN_DRAW", mt, {u"sign"_s}, u"draw_signature", u"");
    add(1154, u"SIGN_TYPE", mt, {u"sign"_s}, u"type_signature", u"");
    add(1155, u"SIGN_UPLOAD", mt, {u"sign"_s}, u"upload_signature", u"");
    add(1157, u"SIGN_SAVE", mt, {u"sign"_s}, u"save_signature", u"");
    add(1158, u"SIGN_MANAGE", mt, {u"sign"_s}, u"manage_signatures", u"");
    add(1160, u"SIGN_DELETE", mt, {u"sign"_s}, u"delete_signature", u"");
    add(1161, u"SIGN_POSITION", m, {u"sign"_s}, u"position", u"");
    add(1162, u"SIGN_RESIZE", m, {u"sign"_s}, u"resize", u"");
    add(1163, u"SIGN_ROTATE", m, {u"sign"_s}, u"rotate", u"");
    add(1166, u"SIGN_CERTIFICATE", mt, {u"sign"_s}, u"load_certificate", u"");
    add(1168, u"SIGN_TIMESTAMP", mt, {u"sign"_s}, u"add_timestamp", u"");
    add(1152, u"SIGN_VERIFY", mt, {u"sign"_s}, u"verify_signature", u"");
    add(1187, u"SIGN_VALIDATE_ALL", mt, {u"sign"_s}, u"validate_all", u"");
    add(1189, u"SIGN_INFO", m, {u"sign"_s}, u"signature_info", u"");
    // "sign" is called before "print", but the loop does not stop at a failure: "print" runs even
    // when "sign" has answered not ok. It must not take the call as proof that signing worked.
    add(1183, u"SIGN_EXPORT", mt, {u"sign"_s, u"print"_s}, u"export_signed", u"");
    // The whole block depends on one key. While no handler is registered under "cloud", issue()
    // answers this command with "No handlers registered for: CLOUD_UPLOAD", and issue_async() only
    // logs a warning.
    add(1300, u"CLOUD_UPLOAD", mt, {u"cloud"_s}, u"upload", u"");
    add(1301, u"CLOUD_DOWNLOAD", mt, {u"cloud"_s}, u"download", u"");
    add(1302, u"CLOUD_SYNC", mt, {u"cloud"_s}, u"sync", u"");
    add(1303, u"CLOUD_SYNC_NOW", mt, {u"cloud"_s}, u"sync_now", u"");
    add(1304, u"CLOUD_SYNC_PAUSE", m, {u"cloud"_s}, u"sync_pause", u"");
    add(1305, u"CLOUD_SYNC_RESUME", m, {u"cloud"_s}, u"sync_resume", u"");
    add(1307, u"CLOUD_LOGIN", m, {u"cloud"_s}, u"login", u"");
    add(1308, u"CLOUD_LOGOUT", m, {u"cloud"_s}, u"logout", u"");
    add(1309, u"CLOUD_ACCOUNT", m, {u"cloud"_s}, u"account", u"");
    add(1310, u"CLOUD_STORAGE", m, {u"cloud"_s}, u"storage", u"");
    add(1311, u"CLOUD_SHARE_LINK", mt, {u"cloud"_s}, u"share_link", u"");
    add(1312, u"CLOUD_PERMISSIONS", m, {u"cloud"_s}, u"permissions", u"");
    add(1313, u"CLOUD_VERSIONS", m, {u"cloud"_s}, u"versions", u"");
    add(1315, u"CLOUD_TRASH", m, {u"cloud"_s}, u"trash", u"");
    add(1316, u"CLOUD_RESTORE", m, {u"cloud"_s}, u"restore", u"");
    add(1317, u"CLOUD_SEARCH", m, {u"cloud"_s}, u"search", u"");
    add(1318, u"CLOUD_BROWSE", m, {u"cloud"_s}, u"browse", u"");
    add(1326, u"CLOUD_SETTINGS", m, {u"cloud"_s}, u"settings", u"");
    add(1327, u"CLOUD_STATUS", m, {u"cloud"_s}, u"status", u"");
    add(1100, u"FORM_DETECT", mt, {u"form"_s}, u"detect", u"");
    // "FormPanel" is outside the router's fixed set and listed in this row alone. The other form
    // commands refuse it, so a panel that is to clear or save a form needs its name added to those
    // rows.
    add(1101, u"FORM_FILL", {u"FormPanel"_s, u"Menu"_s, u"API"_s}, {u"form"_s}, u"fill", u"");
    add(1102, u"FORM_AUTO_FILL", mt, {u"form"_s}, u"auto_fill", u"");
    add(1103, u"FORM_CLEAR", m, {u"form"_s}, u"clear", u"");
    add(1104, u"FORM_RESET", m, {u"form"_s}, u"reset", u"");
    add(1105, u"FORM_SAVE", mt, {u"form"_s}, u"save", u"");
    add(1116, u"FORM_VALIDATE", m, {u"form"_s}, u"validate", u"");
    add(1119, u"FORM_FLATTEN", mt, {u"form"_s}, u"flatten", u"");
    add(1120, u"FORM_LOCK", m, {u"form"_s}, u"lock", u"");
    add(1121, u"FORM_UNLOCK", m, {u"form"_s}, u"unlock", u"");
    add(1106, u"FORM_IMPORT_DATA", mt, {u"form"_s}, u"import_data", u"");
    add(1107, u"FORM_EXPORT_DATA", mt, {u"form"_s}, u"export_data", u"");
    add(1129, u"FORM_CSV_IMPORT", mt, {u"form"_s}, u"csv_import", u"");
    add(1130, u"FORM_CSV_EXPORT", mt, {u"form"_s}, u"csv_export", u"");
    add(1133, u"FORM_JSON_IMPORT", mt, {u"form"_s}, u"json_import", u"");
    add(1134, u"FORM_JSON_EXPORT", mt, {u"form"_s}, u"json_export", u"");
    add(1124, u"FORM_TEMPLATE_SAVE", mt, {u"form"_s}, u"template_save", u"");
    add(1125, u"FORM_TEMPLATE_LOAD", mt, {u"form"_s}, u"template_load", u"");
    add(1128, u"FORM_BATCH_FILL", mt, {u"form"_s}, u"batch_fill", u"");
    // As with SIGN_EXPORT, the owner comes first and "print" second, and "print" is called
    // whatever "form" answered.
    add(1145, u"FORM_PRINT", mt, {u"form"_s, u"print"_s}, u"print", u"");
    add(1146, u"FORM_EMAIL", mt, {u"form"_s}, u"email", u"");
    add(1149, u"FORM_SUBMIT", mt, {u"form"_s}, u"submit", u"");
    add(1330, u"WINDOW_MINIMIZE", mtk, {u"window"_s}, u"minimize", u"");
    // Meant for the window and not for the page: it goes to "window", while the commands that
    // change the page's zoom go to "zoom".
    add(1331, u"WINDOW_ZOOM", m, {u"window"_s}, u"zoom_window", u"");
    add(1332, u"WINDOW_CLOSE", m, {u"window"_s}, u"close_window", u"");
    add(1333, u"WINDOW_TILE", m, {u"window"_s}, u"tile", u"");
    add(1334, u"WINDOW_CASCADE", m, {u"window"_s}, u"cascade", u"");
    add(1335, u"WINDOW_RESET_LAYOUT", mtk, {u"window"_s}, u"reset_layout", u"");
    add(1336, u"WINDOW_SAVE_LAYOUT", m, {u"window"_s}, u"save_layout", u"");
    add(1337, u"WINDOW_LOAD_LAYOUT", m, {u"window"_s}, u"load_layout", u"");
    // Help has no handler of its own; "viewer" serves these rows along with the panels and most of
    // the modes.
    add(1350, u"HELP_SHOW", mtk, {u"viewer"_s}, u"show_help", u"");
    add(1351, u"HELP_SHORTCUTS", m, {u"viewer"_s}, u"show_shortcuts", u"");
    add(1352, u"HELP_DOCUMENTATION", m, {u"viewer"_s}, u"show_docs", u"");
    add(1353, u"HELP_CHECK_UPDATE", m, {u"viewer"_s}, u"check_update", u"");
    add(1354, u"HELP_ABOUT", m, {u"viewer"_s}, u"show_about", u"");
    add(1359, u"SETTINGS_SHOW", {u"Menu"_s, u"Keyboard"_s, u"API"_s}, {u"settings"_s}, u"show_settings", u"");
    add(1360, u"SETTINGS_RESET", sa, {u"settings"_s}, u"reset_settings", u"");
    add(1361, u"SETTINGS_EXPORT", sa, {u"settings"_s}, u"export_settings", u"");
    add(1362, u"SETTINGS_IMPORT", sa, {u"settings"_s}, u"import_settings", u"");
    add(1363, u"SETTINGS_OPEN_TABS", sa, {u"settings"_s}, u"set_open_tabs", u"");
    add(1364, u"SETTINGS_OPEN_WINDOW", sa, {u"settings"_s}, u"set_open_window", u"");
    add(1365, u"SETTINGS_OPEN_ASK", sa, {u"settings"_s}, u"set_open_ask", u"");
    // Listed apart from the status rows below because it names "Menu" and "Toolbar" as well. Both
    // are in the router's fixed set, so they can issue the rows below too.
    add(1390, u"STATUS_MESSAGE", {u"Menu"_s, u"Toolbar"_s, u"Handler"_s, u"API"_s}, {u"statusbar"_s},
        u"show_message", u"");
    add(1391, u"STATUS_CLEAR", ha, {u"statusbar"_s}, u"clear_message", u"");
    add(1392, u"STATUS_INFO", ha, {u"statusbar"_s}, u"info", u"");
    add(1393, u"STATUS_SUCCESS", ha, {u"statusbar"_s}, u"success", u"");
    add(1394, u"STATUS_WARNING", ha, {u"statusbar"_s}, u"warning", u"");
    add(1395, u"STATUS_ERROR", ha, {u"statusbar"_s}, u"error", u"");
    add(1370, u"MODE_HAND", mtk, {u"viewer"_s}, u"mode_hand", u"");
    add(1371, u"MODE_SELECT", mtk, {u"viewer"_s}, u"mode_select", u"");
    // The only mode that tells a second handler: "viewer" switches first, then "text_edit" hears
    // of it. The other modes reach "viewer" alone.
    add(1372, u"MODE_TEXT", mtk, {u"viewer"_s, u"text_edit"_s}, u"mode_text", u"");
    add(1375, u"MODE_MARQUEE", tmode, {u"viewer"_s}, u"mode_marquee", u"");
    add(1376, u"MODE_CROP", tmode, {u"viewer"_s}, u"mode_crop", u"");
    add(1377, u"MODE_MEASURE", tmode, {u"viewer"_s}, u"mode_measure", u"");
    add(1378, u"MODE_PEN", tmode, {u"viewer"_s}, u"mode_pen", u"");
    add(1379, u"MODE_HIGHLIGHT", tmode, {u"viewer"_s}, u"mode_highlight", u"");
    add(1380, u"MODE_ERASER", tmode, {u"viewer"_s}, u"mode_eraser", u"");
    add(1381, u"MODE_STAMP", tmode, {u"viewer"_s}, u"mode_stamp", u"");
    add(1383, u"MODE_FORM_FILL", tmode, {u"viewer"_s}, u"mode_form_fill", u"");
    add(1384, u"MODE_SIGN", tmode, {u"viewer"_s}, u"mode_sign", u"");
    // From here to MODE_CLOUD the list is `mtk` again, so "ModeToolbar" is refused for these four
    // modes, as it is for hand, select and text.
    add(1382, u"MODE_COMMENT", mtk, {u"viewer"_s}, u"mode_comment", u"");
    // 1396 to 1398 follow directly on the status bar's 1390 to 1395 but are modes and go to
    // "viewer".
    add(1396, u"MODE_STICKY", mtk, {u"viewer"_s}, u"mode_sticky", u"");
    add(1397, u"MODE_TEXTBOX", mtk, {u"viewer"_s}, u"mode_textbox", u"");
    add(1398, u"MODE_CLOUD", mtk, {u"viewer"_s}, u"mode_cloud", u"");
    add(1410, u"DEBUG_TOGGLE", {u"Keyboard"_s, u"Menu"_s}, {u"viewer"_s}, u"toggle_debug", u"");
    // These four go to "markup", as do MARKUP_COLOR_YELLOW to MARKUP_COLOR_BLUE (406 to 409). The
    // handler sees two ids for each colour, and the action texts differ as well: "yellow" here,
    // "color_yellow" there.
    add(1420, u"COLOR_YELLOW", m, {u"markup"_s}, u"yellow", u"");
    add(1421, u"COLOR_GREEN", m, {u"markup"_s}, u"green", u"");
    add(1422, u"COLOR_RED", m, {u"markup"_s}, u"red", u"");
    add(1423, u"COLOR_BLUE", m, {u"markup"_s}, u"blue", u"");
    add(130, u"DOC_EXTRACT_PAGES", fops, {u"document_ops"_s}, u"extract_pages", u"export");
    add(131, u"DOC_DELETE_PAGES", fops, {u"document_ops"_s}, u"delete_pages", u"close");
    add(132, u"DOC_MERGE_FILES", fops, {u"document_ops"_s}, u"merge_files", u"export");
    add(133, u"DOC_SPLIT_PAGES", fops, {u"document_ops"_s}, u"split_pages", u"export");
    add(134, u"DOC_INSERT_PDF", {u"FileMenu"_s, u"DocOpsToolbar"_s, u"Menu"_s, u"Toolbar"_s},
        {u"document_ops"_s}, u"insert_pdf", u"import");
    add(137, u"DOC_INSERT_BEFORE", ops, {u"document_ops"_s}, u"insert_before", u"");
    add(138, u"DOC_INSERT_AFTER", ops, {u"document_ops"_s}, u"insert_after", u"");
    add(139, u"DOC_INSERT_BLANK", {u"Menu"_s, u"DocOpsToolbar"_s}, {u"document_ops"_s}, u"insert_blank", u"");
    add(140, u"DOC_DUPLICATE_PAGE", ops, {u"document_ops"_s}, u"duplicate_page", u"");
    // PAGE_MOVE_UP and PAGE_MOVE_DOWN (1203 and 1204) ask for much the same but go to "page".
    // "DocOpsToolbar" can issue this pair and is refused by the other.
    add(141, u"DOC_MOVE_PAGE_UP", ops, {u"document_ops"_s}, u"move_page_up", u"");
    add(142, u"DOC_MOVE_PAGE_DOWN", ops, {u"document_ops"_s}, u"move_page_down", u"");
    add(136, u"DOC_CROP_PAGES", {u"Menu"_s, u"Toolbar"_s, u"DocOpsToolbar"_s}, {u"document_ops"_s},
        u"crop_pages", u"");
    // The document's annotations have one owner: its answer is the command's (a second listener could only
    // answer "not mine", which read as a refusal of what the document did).
    add(1500, u"PDF_ANNOT_CREATE", {u"Handler"_s, u"API"_s, u"Plugin"_s}, {u"document_ops"_s}, u"annot_create",
        u"annotate");
    // A caller that wants the annotations back must use issue(), which returns the handler's data
    // map; issue_async() drops it. "Sidebar" is outside the router's fixed set and appears only
    // here and in PDF_ANNOT_GET_INFO, so a delete issued under that name is refused.
    add(1501, u"PDF_ANNOT_GET_ALL", {u"Viewer"_s, u"Sidebar"_s, u"API"_s}, {u"document_ops"_s},
        u"annot_get_all", u"annotate");
    add(1502, u"PDF_ANNOT_GET_BY_ID", {u"Viewer"_s, u"Handler"_s, u"API"_s}, {u"document_ops"_s},
        u"annot_get_by_id", u"annotate");
    add(1503, u"PDF_ANNOT_UPDATE", ha, {u"document_ops"_s}, u"annot_update", u"annotate");
    add(1504, u"PDF_ANNOT_DELETE", {u"Viewer"_s, u"ContextMenu"_s, u"Keyboard"_s, u"API"_s}, {u"document_ops"_s},
        u"annot_delete", u"annotate");
    add(1505, u"PDF_ANNOT_DELETE_AT", ha, {u"document_ops"_s}, u"annot_delete_at", u"annotate");
    add(1506, u"PDF_ANNOT_DELETE_TYPE", ha, {u"document_ops"_s}, u"annot_delete_type", u"annotate");
    add(1507, u"PDF_ANNOT_CLEAR_PAGE", {u"Menu"_s, u"ContextMenu"_s, u"API"_s}, {u"document_ops"_s},
        u"annot_clear_page", u"annotate");
    add(1508, u"PDF_ANNOT_CLEAR_ALL", {u"Menu"_s, u"API"_s}, {u"document_ops"_s}, u"annot_clear_all",
        u"annotate");
    add(1509, u"PDF_ANNOT_HIT_TEST", {u"Viewer"_s, u"Mouse"_s, u"API"_s}, {u"document_ops"_s},
        u"annot_hit_test", u"annotate");
    // "StatusBar" and the "StatusBarHandler" of the router's fixed set are two different names.
    // Only this row admits the first, since names are compared whole.
    add(1510, u"PDF_ANNOT_COUNT", {u"Viewer"_s, u"StatusBar"_s, u"API"_s}, {u"document_ops"_s},
        u"annot_count", u"annotate");
    add(1511, u"PDF_ANNOT_EXPORT", mta, {u"document_ops"_s}, u"annot_export", u"export");
    add(1512, u"PDF_ANNOT_IMPORT", mta, {u"document_ops"_s}, u"annot_import", u"import");
    add(1513, u"PDF_ANNOT_FLATTEN", mta, {u"document_ops"_s}, u"annot_flatten", u"save");
    add(1514, u"PDF_ANNOT_GET_INFO", {u"Viewer"_s, u"Sidebar"_s, u"API"_s}, {u"document_ops"_s},
        u"annot_get_info", u"annotate");
    add(1520, u"LOC_SET_PAGE_SIZE", ha, {u"location_brain"_s}, u"set_page_size", u"");
    add(1521, u"LOC_SET_ALL_PAGE_SIZES", ha, {u"location_brain"_s}, u"set_all_page_sizes", u"");
    add(1522, u"LOC_SET_ZOOM", ha, {u"location_brain"_s}, u"set_zoom", u"");
    add(1523, u"LOC_SET_SCROLL", ha, {u"location_brain"_s}, u"set_scroll", u"");
    add(1524, u"LOC_SET_VIEWPORT", ha, {u"location_brain"_s}, u"set_viewport", u"");
    // The signal has no field for a point or a rectangle, so the input travels in the payload. The
    // converted value comes back in the result's data, which again calls for issue() and not
    // issue_async().
    add(1530, u"LOC_PDF_TO_WIDGET_PT", ha, {u"location_brain"_s}, u"pdf_to_widget_pt", u"");
    add(1531, u"LOC_PDF_TO_WIDGET_RECT", ha, {u"location_brain"_s}, u"pdf_to_widget_rect", u"");
    add(1532, u"LOC_WIDGET_TO_PDF_PT", ha, {u"location_brain"_s}, u"widget_to_pdf_pt", u"");
    add(1533, u"LOC_WIDGET_TO_PDF_RECT", ha, {u"location_brain"_s}, u"widget_to_pdf_rect", u"");
    // Not the same test as PDF_ANNOT_HIT_TEST (1509): this one asks "location_brain", the other
    // asks "document_ops" about annotations.
    add(1534, u"LOC_HIT_TEST", {u"Viewer"_s, u"Mouse"_s, u"Handler"_s, u"API"_s}, {u"location_brain"_s},
        u"hit_test", u"");
    add(1535, u"LOC_PAGE_ORIGIN", ha, {u"location_brain"_s}, u"page_origin", u"");
    add(1536, u"LOC_IS_VALID", ha, {u"location_brain"_s}, u"is_valid", u"");
    add(1537, u"LOC_HAS_PAGE", ha, {u"location_brain"_s}, u"has_page", u"");
    add(1538, u"LOC_GET_PAGE_SIZE", ha, {u"location_brain"_s}, u"get_page_size", u"");
    add(1539, u"LOC_GET_ZOOM", ha, {u"location_brain"_s}, u"get_zoom", u"");
    add(1540, u"LOC_GET_SCROLL", ha, {u"location_brain"_s}, u"get_scroll", u"");
    // The highest id in the table, far from the other markup commands. The gap costs nothing,
    // because the router keeps its rows in a hash and not in an array indexed by id.
    add(2515, u"MARKED_BLOCK", {u"Menu"_s, u"Toolbar"_s, u"ContextMenu"_s, u"AutoDetect"_s, u"API"_s},
        {u"markup"_s}, u"marked_block", u"annotate");

    // Counts the rows as built. The router can end up with fewer, since load_contracts skips id 0
    // and lets a repeated id replace the earlier row; compare the two numbers when a new command
    // seems to be missing.
    qInfo() << "[all_contracts] Built" << list.size() << "contracts";
    return list;
}

}  // namespace pelmar
