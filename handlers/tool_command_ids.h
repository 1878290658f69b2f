/*
 * Gives command ids names as compile-time constants of the type CommandId, so that code can
 * compare against a name instead of a bare number. Nothing runs here; the values themselves are
 * the contract, and a number changed here without its table row would make the name stand for
 * another command or for none. Numbers rise within each block, but the blocks are not in numeric
 * order, and a prefix does not always mark one unbroken range. Compare against single names rather
 * than testing ranges.
 */
#pragma once

#include "bus/signal.h"

// Numbers of the commands the tool handlers act on (markup, search, text, drawing, comments, inline text edits,
// forms, text recognition, signatures, images, comparison) that no other handler header names. They match the
// command table's ids; ANNOTATION_TEXT_PROPERTIES has no table row (the viewer's dialog reaches the text
// handler only through a direct call).
namespace pelmar::cmd {

inline constexpr CommandId VIEW_SEARCH = 310;

// Numbers missing from a block, such as 404 here, are not necessarily free: another handler header
// may name them. Look in the command table before taking one for a new command.
inline constexpr CommandId MARKUP_HIGHLIGHT = 400;
inline constexpr CommandId MARKUP_UNDERLINE = 401;
inline constexpr CommandId MARKUP_STRIKEOUT = 402;
inline constexpr CommandId MARKUP_SQUIGGLY = 403;
inline constexpr CommandId MARKUP_CLEAR = 405;
// The four colour choices are separate commands with consecutive ids, 406 to 409, so one placed
// between them would need a number from elsewhere.
inline constexpr CommandId MARKUP_COLOR_YELLOW = 406;
inline constexpr CommandId MARKUP_COLOR_GREEN = 407;
inline constexpr CommandId MARKUP_COLOR_RED = 408;
inline constexpr CommandId MARKUP_COLOR_BLUE = 409;
inline constexpr CommandId MARKUP_OPACITY = 410;
inline constexpr CommandId MARKUP_DELETE = 415;
// Lies far outside the 400 to 415 of the other markup commands, so a range test over those would
// miss it.
inline constexpr CommandId MARKED_BLOCK = 2515;

// Ids 530 to 532 and 552 also carry the TEXT_ prefix but stand in the drawing, comment and inline
// edit block below. A test for 530 to 559 would therefore mix text-box styling with inline text
// edits.
inline constexpr CommandId TEXT_FONT = 533;
inline constexpr CommandId TEXT_SIZE = 534;
inline constexpr CommandId TEXT_BOLD = 535;
inline constexpr CommandId TEXT_ITALIC = 536;
inline constexpr CommandId TEXT_UNDERLINE = 537;
inline constexpr CommandId TEXT_STRIKEOUT = 538;
inline constexpr CommandId TEXT_COLOR = 539;
inline constexpr CommandId TEXT_BG_COLOR = 540;
// The four alignment ids run in the order of the codes in TextProperties::alignment: counted from
// TEXT_ALIGN_L, left is 0, centre 1, right 2 and justified 3. For example, TEXT_ALIGN_R is 543,
// and 543 - 541 = 2. Keep both orders alike if either is changed.
inline constexpr CommandId TEXT_ALIGN_L = 541;
inline constexpr CommandId TEXT_ALIGN_C = 542;
inline constexpr CommandId TEXT_ALIGN_R = 543;
inline constexpr CommandId TEXT_ALIGN_J = 544;
inline constexpr CommandId TEXT_COPY = 548;
// Not the same command as OCR_PAGE (1001) or its neighbours: this id belongs to the text tools,
// whose handler only acknowledges the request.
inline constexpr CommandId TEXT_OCR = 556;
inline constexpr CommandId TEXT_EXTRACT = 557;
inline constexpr CommandId TEXT_WRAP = 558;
inline constexpr CommandId TEXT_ROTATE = 559;
inline constexpr CommandId ANNOTATION_TEXT_PROPERTIES = 1405;  // no table row

// Drawing, comments and inline text edits.
inline constexpr CommandId DRAW_PEN = 420;
inline constexpr CommandId DRAW_HIGHLIGHTER = 422;
inline constexpr CommandId DRAW_ERASER = 425;
inline constexpr CommandId DRAW_CLEAR_ALL = 435;
inline constexpr CommandId DRAW_UNDO = 436;
inline constexpr CommandId DRAW_REDO = 437;
// The shape ids continue the drawing numbers after a gap and stop at 453, below the comparison
// block, which starts at 460.
inline constexpr CommandId SHAPE_RECTANGLE = 440;
inline constexpr CommandId SHAPE_CIRCLE = 441;
inline constexpr CommandId SHAPE_ELLIPSE = 442;
inline constexpr CommandId SHAPE_LINE = 446;
inline constexpr CommandId SHAPE_ARROW = 447;
inline constexpr CommandId SHAPE_STAMP = 453;
inline constexpr CommandId COMMENT_REPLY = 501;
inline constexpr CommandId COMMENT_EDIT = 502;
inline constexpr CommandId COMMENT_DELETE = 503;
inline constexpr CommandId COMMENT_RESOLVE = 504;
inline constexpr CommandId COMMENT_ADD_STICKY = 520;
inline constexpr CommandId COMMENT_ADD_TEXTBOX = 521;
inline constexpr CommandId COMMENT_ADD_CLOUD = 522;
inline constexpr CommandId COMMENT_CLEAR = 523;
inline constexpr CommandId TEXT_ADD = 530;
inline constexpr CommandId TEXT_EDIT = 531;
inline constexpr CommandId TEXT_DELETE = 532;
// Falls between TEXT_COPY (548) and TEXT_OCR (556) of the text block, although it is listed here
// with the inline edits.
inline constexpr CommandId TEXT_REPLACE = 552;

inline constexpr CommandId COMPARE_PDF = 460;
inline constexpr CommandId COMPARE_NEXT_DIFF = 461;
inline constexpr CommandId COMPARE_PREV_DIFF = 462;
inline constexpr CommandId COMPARE_MERGE = 463;
inline constexpr CommandId COMPARE_SWAP = 482;

// The image ids run from 600 to 697 in two blocks, with the filters at 650 to 666 between them. A
// test from IMG_IMPORT to IMG_SIGNATURE would take in the filters as well.
inline constexpr CommandId IMG_IMPORT = 600;
inline constexpr CommandId IMG_EXPORT = 601;
inline constexpr CommandId IMG_REPLACE = 602;
inline constexpr CommandId IMG_REMOVE = 603;
inline constexpr CommandId IMG_ROTATE_L = 607;
inline constexpr CommandId IMG_ROTATE_R = 608;
inline constexpr CommandId IMG_BRIGHTNESS = 620;
inline constexpr CommandId IMG_CONTRAST = 621;
inline constexpr CommandId IMG_SATURATION = 622;
inline constexpr CommandId IMG_AUTO_ENHANCE = 636;
inline constexpr CommandId IMG_RESET = 639;
inline constexpr CommandId IMG_BLACK_WHITE = 646;
inline constexpr CommandId IMG_SEPIA = 647;
inline constexpr CommandId IMG_INVERT = 648;

inline constexpr CommandId FILTER_BLUR = 650;
inline constexpr CommandId FILTER_GAUSSIAN_BLUR = 651;
inline constexpr CommandId FILTER_SHARPEN = 654;
inline constexpr CommandId FILTER_NOISE = 656;
inline constexpr CommandId FILTER_PIXELATE = 658;
inline constexpr CommandId FILTER_EMBOSS = 660;
inline constexpr CommandId FILTER_EDGE_DETECT = 661;
inline constexpr CommandId FILTER_CARTOON = 664;
inline constexpr CommandId FILTER_SKETCH = 665;
inline constexpr CommandId FILTER_VIGNETTE = 666;

inline constexpr CommandId IMG_TEXT_OVERLAY = 693;
inline constexpr CommandId IMG_WATERMARK = 694;
inline constexpr CommandId IMG_QR_CODE = 696;
// An image command despite its name; the ids with the SIGN_ prefix start at 1150.
inline constexpr CommandId IMG_SIGNATURE = 697;

inline constexpr CommandId OCR_IMAGE = 1000;
inline constexpr CommandId OCR_PAGE = 1001;
inline constexpr CommandId OCR_DOCUMENT = 1002;
inline constexpr CommandId OCR_REGION = 1004;
inline constexpr CommandId OCR_CANCEL = 1010;
inline constexpr CommandId OCR_PAUSE = 1011;
inline constexpr CommandId OCR_RESUME = 1012;
inline constexpr CommandId OCR_COPY = 1015;
inline constexpr CommandId OCR_EXPORT_TEXT = 1016;
inline constexpr CommandId OCR_EXPORT_PDF = 1017;
// A separate command from OCR_EXPORT_PDF (1017), so a handler has to tell the two exports apart by
// id.
inline constexpr CommandId OCR_EXPORT_SEARCHABLE_PDF = 1019;
inline constexpr CommandId OCR_LANG_TAMIL = 1020;
inline constexpr CommandId OCR_LANG_ENGLISH = 1021;
inline constexpr CommandId OCR_LANG_HINDI = 1022;
// Stands apart from the three named languages at 1020 to 1022, so a range test over those leaves
// the automatic choice out.
inline constexpr CommandId OCR_LANG_AUTO = 1035;
inline constexpr CommandId OCR_MODE_FAST = 1040;
inline constexpr CommandId OCR_MODE_ACCURATE = 1041;
inline constexpr CommandId OCR_DESKEW = 1043;
inline constexpr CommandId OCR_DENOISE = 1045;
inline constexpr CommandId OCR_TABLE_DETECT = 1048;
inline constexpr CommandId OCR_BARCODE = 1052;

inline constexpr CommandId FORM_DETECT = 1100;
inline constexpr CommandId FORM_FILL = 1101;
inline constexpr CommandId FORM_AUTO_FILL = 1102;
inline constexpr CommandId FORM_CLEAR = 1103;
inline constexpr CommandId FORM_RESET = 1104;
inline constexpr CommandId FORM_SAVE = 1105;
inline constexpr CommandId FORM_IMPORT_DATA = 1106;
inline constexpr CommandId FORM_EXPORT_DATA = 1107;
inline constexpr CommandId FORM_VALIDATE = 1116;
inline constexpr CommandId FORM_FLATTEN = 1119;
inline constexpr CommandId FORM_LOCK = 1120;
inline constexpr CommandId FORM_UNLOCK = 1121;
inline constexpr CommandId FORM_TEMPLATE_SAVE = 1124;
inline constexpr CommandId FORM_TEMPLATE_LOAD = 1125;
inline constexpr CommandId FORM_BATCH_FILL = 1128;
inline constexpr CommandId FORM_CSV_IMPORT = 1129;
inline constexpr CommandId FORM_CSV_EXPORT = 1130;
inline constexpr CommandId FORM_JSON_IMPORT = 1133;
inline constexpr CommandId FORM_JSON_EXPORT = 1134;
inline constexpr CommandId FORM_EMAIL = 1146;
// The last form id, directly followed by SIGN_ADD at 1150. No number is left between the two
// blocks, so a further form command has to use a gap lower down or a number elsewhere.
inline constexpr CommandId FORM_SUBMIT = 1149;

// The signature ids end at 1189 with several gaps, for instance 1156 and 1159, to which the same
// caution applies as to the gaps in the markup block.
inline constexpr CommandId SIGN_ADD = 1150;
inline constexpr CommandId SIGN_REMOVE = 1151;
inline constexpr CommandId SIGN_VERIFY = 1152;
inline constexpr CommandId SIGN_DRAW = 1153;
inline constexpr CommandId SIGN_TYPE = 1154;
inline constexpr CommandId SIGN_UPLOAD = 1155;
inline constexpr CommandId SIGN_SAVE = 1157;
inline constexpr CommandId SIGN_MANAGE = 1158;
inline constexpr CommandId SIGN_DELETE = 1160;
inline constexpr CommandId SIGN_POSITION = 1161;
inline constexpr CommandId SIGN_RESIZE = 1162;
inline constexpr CommandId SIGN_ROTATE = 1163;
inline constexpr CommandId SIGN_CERTIFICATE = 1166;
inline constexpr CommandId SIGN_TIMESTAMP = 1168;
inline constexpr CommandId SIGN_EXPORT = 1183;
inline constexpr CommandId SIGN_VALIDATE_ALL = 1187;
inline constexpr CommandId SIGN_INFO = 1189;

}  // namespace pelmar::cmd
