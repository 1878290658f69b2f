/*
 * Gives commands fixed numbers under readable names, so a handler can switch on the id of an
 * arriving Signal. The values are compile-time constants, which case labels require, and inline,
 * so every source that includes the header shares one definition. They fall into bands by area,
 * from the document commands at 100 up to the location commands that end at 1540. There is no
 * state here and nothing to run.
 */
#pragma once

#include "bus/signal.h"

// Numbers of the commands the document, view and location handlers act on. They match the command table's
// ids; the unnamed ones have no table row (the router never delivers them) but the handlers still accept
// them.
namespace pelmar::cmd {

// The numbers are all different. Two equal ones could not be labels of the same switch, so a new
// command needs a free number, and a changed one must change in the command table too.
inline constexpr CommandId DOC_OPEN = 100;
inline constexpr CommandId DOC_SAVE = 101;
inline constexpr CommandId DOC_CLOSE = 102;
inline constexpr CommandId DOC_NEW = 103;
inline constexpr CommandId DOC_SAVE_AS = 104;
inline constexpr CommandId DOC_PROPERTIES = 110;
inline constexpr CommandId DOC_EXIT = 124;

inline constexpr CommandId VIEW_ZOOM_IN = 300;
inline constexpr CommandId VIEW_ZOOM_OUT = 301;
inline constexpr CommandId VIEW_NEXT_PAGE = 302;
inline constexpr CommandId VIEW_PREV_PAGE = 303;
inline constexpr CommandId VIEW_FIT_WIDTH = 306;
inline constexpr CommandId VIEW_ZOOM_COMBO = 307;
inline constexpr CommandId VIEW_ACTUAL_SIZE = 309;
inline constexpr CommandId VIEW_FULLSCREEN = 312;
inline constexpr CommandId VIEW_EXIT_FULLSCREEN = 313;
inline constexpr CommandId VIEW_SHOW_TOOLBAR = 323;
inline constexpr CommandId VIEW_HIDE_TOOLBAR = 324;
inline constexpr CommandId VIEW_SHOW_SIDEBAR = 325;
inline constexpr CommandId VIEW_HIDE_SIDEBAR = 326;
inline constexpr CommandId VIEW_SHOW_STATUSBAR = 327;
inline constexpr CommandId VIEW_HIDE_STATUSBAR = 328;
inline constexpr CommandId VIEW_THUMBNAILS = 341;
inline constexpr CommandId VIEW_OUTLINE = 342;

// Layout and navigation share 350 to 398 with gaps and in mixed order: 370 is navigation, 395 is
// layout again. Compare with the names, not with a range.
inline constexpr CommandId LAYOUT_SINGLE = 350;
inline constexpr CommandId LAYOUT_TWO = 351;
inline constexpr CommandId LAYOUT_GRID = 352;
inline constexpr CommandId LAYOUT_CONTINUOUS = 353;
inline constexpr CommandId LAYOUT_FIT_PAGE = 354;
// Differs from VIEW_FIT_WIDTH (306), so one switch can carry both labels.
inline constexpr CommandId FIT_WIDTH_UNLISTED = 355;  // no table row
inline constexpr CommandId LAYOUT_AUTO = 357;
inline constexpr CommandId LAYOUT_TWO_FACING = 358;
inline constexpr CommandId LAYOUT_TWO_COVER = 359;
inline constexpr CommandId LAYOUT_RESET = 368;
inline constexpr CommandId LAYOUT_TOGGLE_MODE = 369;
inline constexpr CommandId NAV_FIRST_PAGE = 370;
// A second number beside NAV_GOTO_PAGE (374); a handler that takes both needs a label for each.
inline constexpr CommandId NAV_GOTO_PAGE_UNLISTED = 371;  // no table row
inline constexpr CommandId NAV_LAST_PAGE = 373;
inline constexpr CommandId NAV_GOTO_PAGE = 374;
inline constexpr CommandId NAV_GOTO_ANNOTATION = 379;
inline constexpr CommandId LAYOUT_TWO_CONTINUOUS = 395;
inline constexpr CommandId LAYOUT_TWO_COVER_CONTINUOUS = 396;
inline constexpr CommandId NAV_SCROLL_SET = 397;
inline constexpr CommandId NAV_SCROLL_BY = 398;

inline constexpr CommandId WINDOW_MINIMIZE = 1330;
inline constexpr CommandId WINDOW_ZOOM = 1331;
inline constexpr CommandId WINDOW_CLOSE = 1332;
inline constexpr CommandId WINDOW_TILE = 1333;
inline constexpr CommandId WINDOW_CASCADE = 1334;
inline constexpr CommandId WINDOW_RESET_LAYOUT = 1335;
inline constexpr CommandId WINDOW_SAVE_LAYOUT = 1336;
inline constexpr CommandId WINDOW_LOAD_LAYOUT = 1337;

inline constexpr CommandId SETTINGS_SHOW = 1359;
inline constexpr CommandId SETTINGS_RESET = 1360;

inline constexpr CommandId STATUS_MESSAGE = 1390;
inline constexpr CommandId STATUS_CLEAR = 1391;
inline constexpr CommandId STATUS_INFO = 1392;
inline constexpr CommandId STATUS_SUCCESS = 1393;
inline constexpr CommandId STATUS_WARNING = 1394;
inline constexpr CommandId STATUS_ERROR = 1395;

// Two runs, 1520 to 1524 and 1530 to 1540. They must stay clear of 1500 to 1514, which
// AnnotationCommands::run claims with a range test.
inline constexpr CommandId LOC_SET_PAGE_SIZE = 1520;
inline constexpr CommandId LOC_SET_ALL_PAGE_SIZES = 1521;
inline constexpr CommandId LOC_SET_ZOOM = 1522;
inline constexpr CommandId LOC_SET_SCROLL = 1523;
inline constexpr CommandId LOC_SET_VIEWPORT = 1524;
inline constexpr CommandId LOC_PDF_TO_WIDGET_PT = 1530;
inline constexpr CommandId LOC_PDF_TO_WIDGET_RECT = 1531;
inline constexpr CommandId LOC_WIDGET_TO_PDF_PT = 1532;
inline constexpr CommandId LOC_WIDGET_TO_PDF_RECT = 1533;
inline constexpr CommandId LOC_HIT_TEST = 1534;
inline constexpr CommandId LOC_PAGE_ORIGIN = 1535;
inline constexpr CommandId LOC_IS_VALID = 1536;
inline constexpr CommandId LOC_HAS_PAGE = 1537;
inline constexpr CommandId LOC_GET_PAGE_SIZE = 1538;
inline constexpr CommandId LOC_GET_ZOOM = 1539;
inline constexpr CommandId LOC_GET_SCROLL = 1540;

}  // namespace pelmar::cmd
