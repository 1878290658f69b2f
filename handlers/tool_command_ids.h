#pragma once

#include "bus/signal.h"

// Numbers of the commands the markup, search and text handlers act on that no other handler header names.
// They match the command table's ids; ANNOTATION_TEXT_PROPERTIES has no table row (the viewer's dialog
// reaches the text handler only through a direct call).
namespace pelmar::cmd {

inline constexpr CommandId VIEW_SEARCH = 310;

inline constexpr CommandId MARKUP_HIGHLIGHT = 400;
inline constexpr CommandId MARKUP_UNDERLINE = 401;
inline constexpr CommandId MARKUP_STRIKEOUT = 402;
inline constexpr CommandId MARKUP_SQUIGGLY = 403;
inline constexpr CommandId MARKUP_CLEAR = 405;
inline constexpr CommandId MARKUP_COLOR_YELLOW = 406;
inline constexpr CommandId MARKUP_COLOR_GREEN = 407;
inline constexpr CommandId MARKUP_COLOR_RED = 408;
inline constexpr CommandId MARKUP_COLOR_BLUE = 409;
inline constexpr CommandId MARKUP_OPACITY = 410;
inline constexpr CommandId MARKUP_DELETE = 415;
inline constexpr CommandId MARKED_BLOCK = 2515;

inline constexpr CommandId TEXT_FONT = 533;
inline constexpr CommandId TEXT_SIZE = 534;
inline constexpr CommandId TEXT_BOLD = 535;
inline constexpr CommandId TEXT_ITALIC = 536;
inline constexpr CommandId TEXT_UNDERLINE = 537;
inline constexpr CommandId TEXT_STRIKEOUT = 538;
inline constexpr CommandId TEXT_COLOR = 539;
inline constexpr CommandId TEXT_BG_COLOR = 540;
inline constexpr CommandId TEXT_ALIGN_L = 541;
inline constexpr CommandId TEXT_ALIGN_C = 542;
inline constexpr CommandId TEXT_ALIGN_R = 543;
inline constexpr CommandId TEXT_ALIGN_J = 544;
inline constexpr CommandId TEXT_COPY = 548;
inline constexpr CommandId TEXT_OCR = 556;
inline constexpr CommandId TEXT_EXTRACT = 557;
inline constexpr CommandId TEXT_WRAP = 558;
inline constexpr CommandId TEXT_ROTATE = 559;
inline constexpr CommandId ANNOTATION_TEXT_PROPERTIES = 1405;  // no table row

}  // namespace pelmar::cmd
