/*
 * Fixes the numbers that stand for user commands when code hands them to the command router, so
 * whoever issues a command and whoever handles it must use the same value. The constants are
 * inline, so several source files can include the header without clashing definitions.
 */
#pragma once

#include "bus/signal.h"

// Ids of the commands the page viewer and its comment toolbar issue that no other header names.
namespace pelmar::ui::viewer::viewer_cmd {

inline constexpr CommandId EDIT_COPY_TEXT = 211;
inline constexpr CommandId MARKUP_HIGHLIGHT = 400;
inline constexpr CommandId MARKUP_UNDERLINE = 401;
inline constexpr CommandId MARKUP_STRIKEOUT = 402;
inline constexpr CommandId MARKUP_SQUIGGLY = 403;
inline constexpr CommandId DRAW_PEN = 420;
inline constexpr CommandId DRAW_HIGHLIGHTER = 422;
inline constexpr CommandId DRAW_ERASER = 425;
inline constexpr CommandId SHAPE_RECTANGLE = 440;
inline constexpr CommandId SHAPE_CIRCLE = 441;
inline constexpr CommandId SHAPE_ELLIPSE = 442;
inline constexpr CommandId SHAPE_LINE = 446;
inline constexpr CommandId SHAPE_ARROW = 447;
inline constexpr CommandId COMMENT_EDIT = 502;
inline constexpr CommandId COMMENT_ADD_STICKY = 520;
inline constexpr CommandId COMMENT_ADD_TEXTBOX = 521;
inline constexpr CommandId COMMENT_ADD_CLOUD = 522;
inline constexpr CommandId TEXT_REPLACE = 552;
// Serves both kinds of restyling: the id in the payload tells an annotation's text from the text
// selection.
inline constexpr CommandId ANNOTATION_TEXT_PROPERTIES = 1405;

}  // namespace pelmar::ui::viewer::viewer_cmd
