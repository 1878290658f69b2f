#pragma once

#include "bus/signal.h"

// Numbers of the commands the page-list, extraction, annotation, print, edit and page handlers act on. They
// match the command table's ids; the ones marked "no table row" are never delivered by the router and reach
// their handler only through a direct on_signal call.
namespace pelmar::cmd {

inline constexpr CommandId DOC_EXPORT_PDF = 105;
inline constexpr CommandId DOC_PRINT = 106;
inline constexpr CommandId DOC_PRINT_PREVIEW = 107;
inline constexpr CommandId DOC_EXPORT_PNG = 126;
inline constexpr CommandId DOC_EXPORT_JPG = 127;
inline constexpr CommandId DOC_EXPORT_TEXT = 128;
inline constexpr CommandId DOC_EXPORT_HTML = 129;

inline constexpr CommandId DOC_EXTRACT_PAGES = 130;
inline constexpr CommandId DOC_DELETE_PAGES = 131;
inline constexpr CommandId DOC_MERGE_FILES = 132;
inline constexpr CommandId DOC_SPLIT_PAGES = 133;
inline constexpr CommandId DOC_INSERT_PDF = 134;
inline constexpr CommandId DOC_REORDER_UNLISTED = 135;  // no table row
inline constexpr CommandId DOC_CROP_PAGES = 136;
inline constexpr CommandId DOC_INSERT_BEFORE = 137;
inline constexpr CommandId DOC_INSERT_AFTER = 138;
inline constexpr CommandId DOC_INSERT_BLANK = 139;
inline constexpr CommandId DOC_DUPLICATE_PAGE = 140;
inline constexpr CommandId DOC_MOVE_PAGE_UP = 141;
inline constexpr CommandId DOC_MOVE_PAGE_DOWN = 142;

inline constexpr CommandId EDIT_UNDO = 202;
inline constexpr CommandId EDIT_REDO = 203;
inline constexpr CommandId EDIT_COPY = 205;
inline constexpr CommandId EDIT_PASTE = 207;
inline constexpr CommandId EDIT_CUT = 208;
inline constexpr CommandId EDIT_SELECT_ALL = 209;
inline constexpr CommandId EDIT_FIND_REPLACE = 210;
inline constexpr CommandId EDIT_COPY_TEXT = 211;
inline constexpr CommandId EDIT_COPY_PAGE = 213;
inline constexpr CommandId EDIT_FIND_NEXT = 237;
inline constexpr CommandId EDIT_FIND_PREV = 238;

inline constexpr CommandId VIEW_ROTATE_L = 304;
inline constexpr CommandId VIEW_ROTATE_R = 305;

inline constexpr CommandId FORM_PRINT = 1145;

inline constexpr CommandId PAGE_INSERT = 1200;
inline constexpr CommandId PAGE_DELETE = 1201;
inline constexpr CommandId PAGE_DUPLICATE = 1202;
inline constexpr CommandId PAGE_MOVE_UP = 1203;
inline constexpr CommandId PAGE_MOVE_DOWN = 1204;
inline constexpr CommandId PAGE_ROTATE_L = 1207;
inline constexpr CommandId PAGE_ROTATE_R = 1208;
inline constexpr CommandId PAGE_ROTATE_180 = 1209;
inline constexpr CommandId CROP_CURRENT_UNLISTED = 1210;  // no table row
inline constexpr CommandId PAGE_EXTRACT = 1212;
inline constexpr CommandId PAGE_SPLIT_UNLISTED = 1225;  // no table row
inline constexpr CommandId PAGE_MERGE = 1227;
inline constexpr CommandId PAGE_EXPORT_UNLISTED = 1230;   // no table row
inline constexpr CommandId PAGE_IMPOSE_UNLISTED = 1245;   // no table row
inline constexpr CommandId PAGE_BOOKLET_UNLISTED = 1246;  // no table row
inline constexpr CommandId PAGE_NUP_UNLISTED = 1247;      // no table row
inline constexpr CommandId PAGE_POSTER_UNLISTED = 1248;   // no table row

inline constexpr CommandId PDF_ANNOT_CREATE = 1500;
inline constexpr CommandId PDF_ANNOT_GET_ALL = 1501;
inline constexpr CommandId PDF_ANNOT_GET_BY_ID = 1502;
inline constexpr CommandId PDF_ANNOT_UPDATE = 1503;
inline constexpr CommandId PDF_ANNOT_DELETE = 1504;
inline constexpr CommandId PDF_ANNOT_DELETE_AT = 1505;
inline constexpr CommandId PDF_ANNOT_DELETE_TYPE = 1506;
inline constexpr CommandId PDF_ANNOT_CLEAR_PAGE = 1507;
inline constexpr CommandId PDF_ANNOT_CLEAR_ALL = 1508;
inline constexpr CommandId PDF_ANNOT_HIT_TEST = 1509;
inline constexpr CommandId PDF_ANNOT_COUNT = 1510;
inline constexpr CommandId PDF_ANNOT_EXPORT = 1511;
inline constexpr CommandId PDF_ANNOT_IMPORT = 1512;
inline constexpr CommandId PDF_ANNOT_FLATTEN = 1513;
inline constexpr CommandId PDF_ANNOT_GET_INFO = 1514;

}  // namespace pelmar::cmd
