#pragma once

#include "bus/signal.h"

// Ids of the commands the menus, toolbars and context menu issue that no other header names. They match the
// command table's ids; DRAW_PEN, STAMP_ADD and the annotation entries of the context menu have no table row,
// so the router logs and drops them.
namespace pelmar::ui::menu::menu_cmd {

inline constexpr CommandId EDIT_DELETE = 200;
inline constexpr CommandId VIEW_SEARCH = 310;
inline constexpr CommandId DRAW_HIGHLIGHTER = 422;
inline constexpr CommandId DRAW_ERASER = 425;
inline constexpr CommandId COMPARE_PDF = 460;
inline constexpr CommandId COMMENT_REPLY = 501;
inline constexpr CommandId COMMENT_DELETE = 503;
inline constexpr CommandId COMMENT_RESOLVE = 504;
inline constexpr CommandId COMMENT_UNRESOLVE = 505;
inline constexpr CommandId COMMENT_SHOW = 507;
inline constexpr CommandId COMMENT_NEXT = 508;
inline constexpr CommandId COMMENT_PREV = 509;
inline constexpr CommandId COMMENT_EXPORT = 510;
inline constexpr CommandId COMMENT_IMPORT = 511;
inline constexpr CommandId COMMENT_STICKY_NOTE = 517;
inline constexpr CommandId COMMENT_CALLOUT = 518;
inline constexpr CommandId TEXT_ADD = 530;
inline constexpr CommandId STAMP_ADD = 566;
inline constexpr CommandId OCR_IMAGE = 1000;
inline constexpr CommandId OCR_PAGE = 1001;
inline constexpr CommandId OCR_DOCUMENT = 1002;
inline constexpr CommandId SIGN_ADD = 1150;
inline constexpr CommandId SIGN_VERIFY = 1152;
inline constexpr CommandId MODE_HAND = 1370;
inline constexpr CommandId MODE_SELECT = 1371;
inline constexpr CommandId MODE_TEXT = 1372;
inline constexpr CommandId MODE_MARQUEE = 1375;
inline constexpr CommandId MODE_PEN = 1378;
inline constexpr CommandId MODE_COMMENT = 1382;
inline constexpr CommandId ANNOTATION_DELETE = 1400;
// Tab keys the window handles without a command; the File menu's tab entries carry them for their keys.
inline constexpr CommandId TAB_NEW = 1440;
inline constexpr CommandId TAB_CLOSE = 1441;
inline constexpr CommandId ANNOTATION_PROPERTIES = 1405;
inline constexpr CommandId ANNOTATION_COLOR = 1428;
inline constexpr CommandId ANNOTATION_RESIZE = 457;
inline constexpr CommandId BRING_TO_FRONT = 222;
inline constexpr CommandId SEND_TO_BACK = 223;

}  // namespace pelmar::ui::menu::menu_cmd
