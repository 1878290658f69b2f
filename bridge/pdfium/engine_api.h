#pragma once

// Our declarations of the PDF engine's public C functions, written to match the engine's C interface exactly
// (the prebuilt library ships no headers). Add a function here before calling it, with the engine's own
// signature: a mismatch is not caught by the linker.
//
// Conventions of the engine: pages are 0-based; strings passed in are UTF-8 (FPDF_BYTESTRING) or UTF-16LE
// (FPDF_WIDESTRING); strings returned are UTF-16LE in caller buffers, sized by a first call with a null
// buffer; FS_RECTF is left, top, right, bottom in page space (y up). `unsigned long` is 64-bit on this
// platform.
//
// None of these functions is thread-safe: call them only while holding pelmar::engine::EngineLock.

#include <cstddef>
#include <cstdint>

extern "C" {

typedef struct fpdf_document_t__* FPDF_DOCUMENT;
typedef struct fpdf_page_t__* FPDF_PAGE;
typedef struct fpdf_bitmap_t__* FPDF_BITMAP;
typedef struct fpdf_textpage_t__* FPDF_TEXTPAGE;
typedef struct fpdf_schhandle_t__* FPDF_SCHHANDLE;
typedef struct fpdf_pagelink_t__* FPDF_PAGELINK;
typedef struct fpdf_link_t__* FPDF_LINK;
typedef const struct fpdf_action_t__* FPDF_ACTION;
typedef const struct fpdf_dest_t__* FPDF_DEST;
typedef const struct fpdf_bookmark_t__* FPDF_BOOKMARK;
typedef struct fpdf_annotation_t__* FPDF_ANNOTATION;
typedef struct fpdf_pageobject_t__* FPDF_PAGEOBJECT;
typedef struct fpdf_font_t__* FPDF_FONT;

typedef int FPDF_BOOL;
typedef int FPDF_RESULT;
typedef unsigned long FPDF_DWORD;
typedef unsigned short FPDF_WCHAR;
typedef const char* FPDF_BYTESTRING;
typedef const FPDF_WCHAR* FPDF_WIDESTRING;
typedef const char* FPDF_STRING;

typedef struct _FS_RECTF {
    float left;
    float top;
    float right;
    float bottom;
} FS_RECTF;

typedef struct FS_SIZEF_ {
    float width;
    float height;
} FS_SIZEF;

typedef struct FS_POINTF_ {
    float x;
    float y;
} FS_POINTF;

typedef struct _FS_MATRIX_ {
    float a, b, c, d, e, f;
} FS_MATRIX;

typedef struct FPDF_LIBRARY_CONFIG_ {
    int version;  // 2: the fields below up to m_v8EmbedderSlot
    const char** m_pUserFontPaths;
    void* m_pIsolate;
    unsigned int m_v8EmbedderSlot;
} FPDF_LIBRARY_CONFIG;

// ---- library ----
void FPDF_InitLibraryWithConfig(const FPDF_LIBRARY_CONFIG* config);
unsigned long FPDF_GetLastError();

// Error codes of FPDF_GetLastError.
#define FPDF_ERR_SUCCESS 0
#define FPDF_ERR_UNKNOWN 1
#define FPDF_ERR_FILE 2
#define FPDF_ERR_FORMAT 3
#define FPDF_ERR_PASSWORD 4
#define FPDF_ERR_SECURITY 5
#define FPDF_ERR_PAGE 6

// ---- documents ----
FPDF_DOCUMENT FPDF_LoadDocument(FPDF_STRING file_path, FPDF_BYTESTRING password);
FPDF_DOCUMENT FPDF_LoadMemDocument64(const void* data_buf, size_t size, FPDF_BYTESTRING password);
FPDF_DOCUMENT FPDF_CreateNewDocument();
void FPDF_CloseDocument(FPDF_DOCUMENT document);
int FPDF_GetPageCount(FPDF_DOCUMENT document);
FPDF_BOOL FPDF_GetFileVersion(FPDF_DOCUMENT doc, int* fileVersion);
int FPDF_GetSecurityHandlerRevision(FPDF_DOCUMENT document);
unsigned long FPDF_GetMetaText(FPDF_DOCUMENT document, FPDF_BYTESTRING tag, void* buffer,
                               unsigned long buflen);
FPDF_BOOL FPDF_GetPageSizeByIndexF(FPDF_DOCUMENT document, int page_index, FS_SIZEF* size);

// ---- pages ----
FPDF_PAGE FPDF_LoadPage(FPDF_DOCUMENT document, int page_index);
void FPDF_ClosePage(FPDF_PAGE page);
float FPDF_GetPageWidthF(FPDF_PAGE page);
float FPDF_GetPageHeightF(FPDF_PAGE page);
FPDF_BOOL FPDF_GetPageBoundingBox(FPDF_PAGE page, FS_RECTF* rect);
int FPDFPage_GetRotation(FPDF_PAGE page);
void FPDFPage_SetRotation(FPDF_PAGE page, int rotate);
FPDF_BOOL FPDFPage_GetMediaBox(FPDF_PAGE page, float* left, float* bottom, float* right, float* top);
FPDF_BOOL FPDFPage_GetCropBox(FPDF_PAGE page, float* left, float* bottom, float* right, float* top);
FPDF_BOOL FPDFPage_GetBleedBox(FPDF_PAGE page, float* left, float* bottom, float* right, float* top);
FPDF_BOOL FPDFPage_GetTrimBox(FPDF_PAGE page, float* left, float* bottom, float* right, float* top);
FPDF_BOOL FPDFPage_GetArtBox(FPDF_PAGE page, float* left, float* bottom, float* right, float* top);
void FPDFPage_SetMediaBox(FPDF_PAGE page, float left, float bottom, float right, float top);
void FPDFPage_SetCropBox(FPDF_PAGE page, float left, float bottom, float right, float top);

// ---- rendering ----
#define FPDFBitmap_Unknown 0
#define FPDFBitmap_Gray 1
#define FPDFBitmap_BGR 2
#define FPDFBitmap_BGRx 3
#define FPDFBitmap_BGRA 4

#define FPDF_ANNOT 0x01
#define FPDF_LCD_TEXT 0x02
#define FPDF_NO_NATIVETEXT 0x04
#define FPDF_GRAYSCALE 0x08
#define FPDF_REVERSE_BYTE_ORDER 0x10
#define FPDF_PRINTING 0x800
#define FPDF_RENDER_NO_SMOOTHTEXT 0x1000
#define FPDF_RENDER_NO_SMOOTHIMAGE 0x2000
#define FPDF_RENDER_NO_SMOOTHPATH 0x4000

FPDF_BITMAP FPDFBitmap_Create(int width, int height, int alpha);
FPDF_BITMAP FPDFBitmap_CreateEx(int width, int height, int format, void* first_scan, int stride);
FPDF_BOOL FPDFBitmap_FillRect(FPDF_BITMAP bitmap, int left, int top, int width, int height, FPDF_DWORD color);
void* FPDFBitmap_GetBuffer(FPDF_BITMAP bitmap);
int FPDFBitmap_GetWidth(FPDF_BITMAP bitmap);
int FPDFBitmap_GetHeight(FPDF_BITMAP bitmap);
int FPDFBitmap_GetStride(FPDF_BITMAP bitmap);
void FPDFBitmap_Destroy(FPDF_BITMAP bitmap);
void FPDF_RenderPageBitmap(FPDF_BITMAP bitmap, FPDF_PAGE page, int start_x, int start_y, int size_x,
                           int size_y, int rotate, int flags);
// Maps a point in page space to the device of a page rendered at (start_x, start_y) with size size_x x
// size_y.
FPDF_BOOL FPDF_PageToDevice(FPDF_PAGE page, int start_x, int start_y, int size_x, int size_y, int rotate,
                            double page_x, double page_y, int* device_x, int* device_y);
FPDF_BOOL FPDF_DeviceToPage(FPDF_PAGE page, int start_x, int start_y, int size_x, int size_y, int rotate,
                            int device_x, int device_y, double* page_x, double* page_y);
void FPDF_RenderPageBitmapWithMatrix(FPDF_BITMAP bitmap, FPDF_PAGE page, const FS_MATRIX* matrix,
                                     const FS_RECTF* clipping, int flags);

// Progressive rendering: the engine asks `pause` between pieces of its drawing; a non-zero answer makes
// _Start/_Continue return FPDF_RENDER_TOBECONTINUED with the bitmap half drawn. _Close frees the render's state
// (call it after every _Start, whether the render was finished or given up).
#define FPDF_RENDER_READY 0
#define FPDF_RENDER_TOBECONTINUED 1
#define FPDF_RENDER_DONE 2
#define FPDF_RENDER_FAILED 3
typedef struct _IFSDK_PAUSE {
    int version;  // 1
    FPDF_BOOL (*NeedToPauseNow)(struct _IFSDK_PAUSE* pThis);
    void* user;
} IFSDK_PAUSE;
int FPDF_RenderPageBitmap_Start(FPDF_BITMAP bitmap, FPDF_PAGE page, int start_x, int start_y, int size_x, int size_y,
                                int rotate, int flags, IFSDK_PAUSE* pause);
int FPDF_RenderPage_Continue(FPDF_PAGE page, IFSDK_PAUSE* pause);
void FPDF_RenderPage_Close(FPDF_PAGE page);

// ---- text ----
FPDF_TEXTPAGE FPDFText_LoadPage(FPDF_PAGE page);
void FPDFText_ClosePage(FPDF_TEXTPAGE text_page);
int FPDFText_CountChars(FPDF_TEXTPAGE text_page);
unsigned int FPDFText_GetUnicode(FPDF_TEXTPAGE text_page, int index);
// 1 when the character's code has no Unicode the engine trusts (it then answers the code itself), 0 when it
// has, -1 for a bad index.
int FPDFText_HasUnicodeMapError(FPDF_TEXTPAGE text_page, int index);
int FPDFText_IsGenerated(FPDF_TEXTPAGE text_page, int index);
double FPDFText_GetFontSize(FPDF_TEXTPAGE text_page, int index);
unsigned long FPDFText_GetFontInfo(FPDF_TEXTPAGE text_page, int index, void* buffer, unsigned long buflen,
                                   int* flags);
int FPDFText_GetFontWeight(FPDF_TEXTPAGE text_page, int index);
FPDF_BOOL FPDFText_GetFillColor(FPDF_TEXTPAGE text_page, int index, unsigned int* R, unsigned int* G,
                                unsigned int* B, unsigned int* A);
FPDF_BOOL FPDFText_GetStrokeColor(FPDF_TEXTPAGE text_page, int index, unsigned int* R, unsigned int* G,
                                  unsigned int* B, unsigned int* A);
float FPDFText_GetCharAngle(FPDF_TEXTPAGE text_page, int index);
// Note the engine's argument order here: left, right, bottom, top.
FPDF_BOOL FPDFText_GetCharBox(FPDF_TEXTPAGE text_page, int index, double* left, double* right, double* bottom,
                              double* top);
FPDF_BOOL FPDFText_GetLooseCharBox(FPDF_TEXTPAGE text_page, int index, FS_RECTF* rect);
FPDF_BOOL FPDFText_GetCharOrigin(FPDF_TEXTPAGE text_page, int index, double* x, double* y);
int FPDFText_GetCharIndexAtPos(FPDF_TEXTPAGE text_page, double x, double y, double xTolerance,
                               double yTolerance);
int FPDFText_GetText(FPDF_TEXTPAGE text_page, int start_index, int count, unsigned short* result);
int FPDFText_CountRects(FPDF_TEXTPAGE text_page, int start_index, int count);
FPDF_BOOL FPDFText_GetRect(FPDF_TEXTPAGE text_page, int rect_index, double* left, double* top, double* right,
                           double* bottom);
int FPDFText_GetBoundedText(FPDF_TEXTPAGE text_page, double left, double top, double right, double bottom,
                            unsigned short* buffer, int buflen);

#define FPDF_MATCHCASE 0x00000001
#define FPDF_MATCHWHOLEWORD 0x00000002
#define FPDF_CONSECUTIVE 0x00000004
FPDF_SCHHANDLE FPDFText_FindStart(FPDF_TEXTPAGE text_page, FPDF_WIDESTRING findwhat, unsigned long flags,
                                  int start_index);
FPDF_BOOL FPDFText_FindNext(FPDF_SCHHANDLE handle);
FPDF_BOOL FPDFText_FindPrev(FPDF_SCHHANDLE handle);
int FPDFText_GetSchResultIndex(FPDF_SCHHANDLE handle);
int FPDFText_GetSchCount(FPDF_SCHHANDLE handle);
void FPDFText_FindClose(FPDF_SCHHANDLE handle);

// ---- page boxes and content (fpdf_transformpage.h, fpdf_edit.h) ----
void FPDFPage_SetBleedBox(FPDF_PAGE page, float left, float bottom, float right, float top);
void FPDFPage_SetTrimBox(FPDF_PAGE page, float left, float bottom, float right, float top);
void FPDFPage_SetArtBox(FPDF_PAGE page, float left, float bottom, float right, float top);
FPDF_BOOL FPDFPage_GenerateContent(FPDF_PAGE page);

// ---- page objects (fpdf_edit.h) ----
#define FPDF_PAGEOBJ_UNKNOWN 0
#define FPDF_PAGEOBJ_TEXT 1
#define FPDF_PAGEOBJ_PATH 2
#define FPDF_PAGEOBJ_IMAGE 3
#define FPDF_PAGEOBJ_SHADING 4
#define FPDF_PAGEOBJ_FORM 5
int FPDFPage_CountObjects(FPDF_PAGE page);
FPDF_PAGEOBJECT FPDFPage_GetObject(FPDF_PAGE page, int index);
int FPDFPageObj_GetType(FPDF_PAGEOBJECT page_object);
FPDF_BOOL FPDFPageObj_GetBounds(FPDF_PAGEOBJECT page_object, float* left, float* bottom, float* right,
                                float* top);
FPDF_BOOL FPDFPageObj_GetFillColor(FPDF_PAGEOBJECT page_object, unsigned int* R, unsigned int* G,
                                   unsigned int* B, unsigned int* A);
FPDF_BOOL FPDFPageObj_GetStrokeColor(FPDF_PAGEOBJECT page_object, unsigned int* R, unsigned int* G,
                                     unsigned int* B, unsigned int* A);
// Fill mode of a path object (0 none, 1 alternate, 2 winding) and whether it is stroked.
#define FPDF_FILLMODE_NONE 0
FPDF_BOOL FPDFPath_GetDrawMode(FPDF_PAGEOBJECT path, int* fillmode, FPDF_BOOL* stroke);
FPDF_BOOL FPDFPageObj_GetStrokeWidth(FPDF_PAGEOBJECT page_object, float* width);
// A text object in one of the 14 standard fonts (font is its name, e.g. "Helvetica"); null on failure.
FPDF_PAGEOBJECT FPDFPageObj_NewTextObj(FPDF_DOCUMENT document, FPDF_BYTESTRING font, float font_size);
// text is UTF-16LE, NUL-terminated.
FPDF_BOOL FPDFText_SetText(FPDF_PAGEOBJECT text_object, FPDF_WIDESTRING text);
// Text rendering modes (FPDF_TEXT_RENDERMODE); 3 draws nothing but keeps the text readable.
#define FPDF_TEXTRENDERMODE_INVISIBLE 3
FPDF_BOOL FPDFTextObj_SetTextRenderMode(FPDF_PAGEOBJECT text, int render_mode);
void FPDFPageObj_Transform(FPDF_PAGEOBJECT page_object, double a, double b, double c, double d, double e,
                           double f);
// The page takes ownership of the object.
void FPDFPage_InsertObject(FPDF_PAGE page, FPDF_PAGEOBJECT page_object);
// The caller owns the removed object (destroy it).
FPDF_BOOL FPDFPage_RemoveObject(FPDF_PAGE page, FPDF_PAGEOBJECT page_object);
void FPDFPageObj_Destroy(FPDF_PAGEOBJECT page_object);
// A form XObject in dest_doc that draws page src_page_index of src_doc (its content in its own coordinates);
// null on failure. The form object made from it is owned by the caller until a page takes it.
typedef struct fpdf_xobject_t__* FPDF_XOBJECT;
FPDF_XOBJECT FPDF_NewXObjectFromPage(FPDF_DOCUMENT dest_doc, FPDF_DOCUMENT src_doc, int src_page_index);
void FPDF_CloseXObject(FPDF_XOBJECT xobject);
FPDF_PAGEOBJECT FPDF_NewFormObjectFromXObject(FPDF_XOBJECT xobject);

// ---- page list (fpdf_edit.h, fpdf_ppo.h) ----
// FPDFPage_New clamps page_index to 0 .. page count.
FPDF_PAGE FPDFPage_New(FPDF_DOCUMENT document, int page_index, double width, double height);
void FPDFPage_Delete(FPDF_DOCUMENT document, int page_index);
// Moves the listed pages (no duplicates, all in range) so that the first lands at dest_page_index of the
// result.
FPDF_BOOL FPDF_MovePages(FPDF_DOCUMENT document, const int* page_indices, unsigned long page_indices_len,
                         int dest_page_index);
// page_indices null imports every page; otherwise `length` 0-based indices.
FPDF_BOOL FPDF_ImportPagesByIndex(FPDF_DOCUMENT dest_doc, FPDF_DOCUMENT src_doc, const int* page_indices,
                                  unsigned long length, int index);
// pagerange is 1-based ("1,3,5-7"); null imports every page.
FPDF_BOOL FPDF_ImportPages(FPDF_DOCUMENT dest_doc, FPDF_DOCUMENT src_doc, FPDF_BYTESTRING pagerange,
                           int index);

// ---- saving (fpdf_save.h) ----
typedef struct FPDF_FILEWRITE_ {
    int version;  // 1
    // Returns non-zero when all `size` bytes were written.
    int (*WriteBlock)(struct FPDF_FILEWRITE_* pThis, const void* pData, unsigned long size);
} FPDF_FILEWRITE;

#define FPDF_INCREMENTAL 1
#define FPDF_NO_INCREMENTAL 2
#define FPDF_REMOVE_SECURITY 3
FPDF_BOOL FPDF_SaveAsCopy(FPDF_DOCUMENT document, FPDF_FILEWRITE* pFileWrite, FPDF_DWORD flags);

// ---- signatures (fpdf_signature.h) ----
// The number of signature fields of the document; -1 for a null document.
int FPDF_GetSignatureCount(FPDF_DOCUMENT document);

// ---- actions, destinations, links, outline (fpdf_doc.h) ----
#define PDFACTION_UNSUPPORTED 0
#define PDFACTION_GOTO 1
#define PDFACTION_REMOTEGOTO 2
#define PDFACTION_URI 3
#define PDFACTION_LAUNCH 4
#define PDFACTION_EMBEDDEDGOTO 5

typedef float FS_FLOAT;

typedef struct _FS_QUADPOINTSF {
    FS_FLOAT x1;
    FS_FLOAT y1;
    FS_FLOAT x2;
    FS_FLOAT y2;
    FS_FLOAT x3;
    FS_FLOAT y3;
    FS_FLOAT x4;
    FS_FLOAT y4;
} FS_QUADPOINTSF;

FPDF_BOOKMARK FPDFBookmark_GetFirstChild(FPDF_DOCUMENT document, FPDF_BOOKMARK bookmark);
FPDF_BOOKMARK FPDFBookmark_GetNextSibling(FPDF_DOCUMENT document, FPDF_BOOKMARK bookmark);
// Byte count of the UTF-16LE title including its terminator; buffer untouched when too small or null.
unsigned long FPDFBookmark_GetTitle(FPDF_BOOKMARK bookmark, void* buffer, unsigned long buflen);
FPDF_DEST FPDFBookmark_GetDest(FPDF_DOCUMENT document, FPDF_BOOKMARK bookmark);
unsigned long FPDFAction_GetType(FPDF_ACTION action);
FPDF_DEST FPDFAction_GetDest(FPDF_DOCUMENT document, FPDF_ACTION action);
// UTF-8 path of a launch or remote go-to action; byte count including the terminator.
unsigned long FPDFAction_GetFilePath(FPDF_ACTION action, void* buffer, unsigned long buflen);
// 7-bit URI of a URI action; byte count including the terminator.
unsigned long FPDFAction_GetURIPath(FPDF_DOCUMENT document, FPDF_ACTION action, void* buffer,
                                    unsigned long buflen);
// 0-based page of the destination, -1 on error.
int FPDFDest_GetDestPageIndex(FPDF_DOCUMENT document, FPDF_DEST dest);
FPDF_BOOL FPDFDest_GetLocationInPage(FPDF_DEST dest, FPDF_BOOL* hasXVal, FPDF_BOOL* hasYVal,
                                     FPDF_BOOL* hasZoomVal, FS_FLOAT* x, FS_FLOAT* y, FS_FLOAT* zoom);
FPDF_LINK FPDFLink_GetLinkAtPoint(FPDF_PAGE page, double x, double y);
FPDF_ACTION FPDFLink_GetAction(FPDF_LINK link);

// ---- annotations (fpdf_annot.h) ----
typedef int FPDF_ANNOTATION_SUBTYPE;
#define FPDF_ANNOT_UNKNOWN 0
#define FPDF_ANNOT_TEXT 1
#define FPDF_ANNOT_LINK 2
#define FPDF_ANNOT_FREETEXT 3
#define FPDF_ANNOT_LINE 4
#define FPDF_ANNOT_SQUARE 5
#define FPDF_ANNOT_CIRCLE 6
#define FPDF_ANNOT_POLYGON 7
#define FPDF_ANNOT_POLYLINE 8
#define FPDF_ANNOT_HIGHLIGHT 9
#define FPDF_ANNOT_UNDERLINE 10
#define FPDF_ANNOT_SQUIGGLY 11
#define FPDF_ANNOT_STRIKEOUT 12
#define FPDF_ANNOT_STAMP 13
#define FPDF_ANNOT_CARET 14
#define FPDF_ANNOT_INK 15
#define FPDF_ANNOT_POPUP 16
#define FPDF_ANNOT_FILEATTACHMENT 17
#define FPDF_ANNOT_SOUND 18
#define FPDF_ANNOT_MOVIE 19
#define FPDF_ANNOT_WIDGET 20
#define FPDF_ANNOT_SCREEN 21
#define FPDF_ANNOT_PRINTERMARK 22
#define FPDF_ANNOT_TRAPNET 23
#define FPDF_ANNOT_WATERMARK 24
#define FPDF_ANNOT_THREED 25
#define FPDF_ANNOT_RICHMEDIA 26
#define FPDF_ANNOT_XFAWIDGET 27
#define FPDF_ANNOT_REDACT 28

#define FPDF_ANNOT_APPEARANCEMODE_NORMAL 0
typedef int FPDF_ANNOT_APPEARANCEMODE;

typedef enum FPDFANNOT_COLORTYPE {
    FPDFANNOT_COLORTYPE_Color = 0,
    FPDFANNOT_COLORTYPE_InteriorColor
} FPDFANNOT_COLORTYPE;

FPDF_ANNOTATION FPDFPage_CreateAnnot(FPDF_PAGE page, FPDF_ANNOTATION_SUBTYPE subtype);
int FPDFPage_GetAnnotCount(FPDF_PAGE page);
FPDF_ANNOTATION FPDFPage_GetAnnot(FPDF_PAGE page, int index);
void FPDFPage_CloseAnnot(FPDF_ANNOTATION annot);
FPDF_BOOL FPDFPage_RemoveAnnot(FPDF_PAGE page, int index);
FPDF_ANNOTATION_SUBTYPE FPDFAnnot_GetSubtype(FPDF_ANNOTATION annot);
FPDF_ANNOTATION FPDFAnnot_GetLinkedAnnot(FPDF_ANNOTATION annot, FPDF_BYTESTRING key);
int FPDFPage_GetAnnotIndex(FPDF_PAGE page, FPDF_ANNOTATION annot);
FPDF_BOOL FPDFAnnot_SetColor(FPDF_ANNOTATION annot, FPDFANNOT_COLORTYPE type, unsigned int R, unsigned int G,
                             unsigned int B, unsigned int A);
FPDF_BOOL FPDFAnnot_GetColor(FPDF_ANNOTATION annot, FPDFANNOT_COLORTYPE type, unsigned int* R,
                             unsigned int* G, unsigned int* B, unsigned int* A);
FPDF_BOOL FPDFAnnot_AppendAttachmentPoints(FPDF_ANNOTATION annot, const FS_QUADPOINTSF* quad_points);
size_t FPDFAnnot_CountAttachmentPoints(FPDF_ANNOTATION annot);
FPDF_BOOL FPDFAnnot_GetAttachmentPoints(FPDF_ANNOTATION annot, size_t quad_index,
                                        FS_QUADPOINTSF* quad_points);
// Replaces quad `quad_index` (which must exist).
FPDF_BOOL FPDFAnnot_SetAttachmentPoints(FPDF_ANNOTATION annot, size_t quad_index,
                                        const FS_QUADPOINTSF* quad_points);
FPDF_BOOL FPDFAnnot_SetRect(FPDF_ANNOTATION annot, const FS_RECTF* rect);
// value null removes the appearance stream of that mode.
FPDF_BOOL FPDFAnnot_SetAP(FPDF_ANNOTATION annot, FPDF_ANNOT_APPEARANCEMODE appearanceMode,
                          FPDF_WIDESTRING value);
// Sets /F, the annotation flags (4: print).
FPDF_BOOL FPDFAnnot_SetFlags(FPDF_ANNOTATION annot, int flags);
// /F, the annotation flags (2 hidden, 4 print, 32 no view); 0 when the annotation has none.
int FPDFAnnot_GetFlags(FPDF_ANNOTATION annot);
// A Line annotation's /L: its start and end in page space. False for other subtypes or without /L.
FPDF_BOOL FPDFAnnot_GetLine(FPDF_ANNOTATION annot, FS_POINTF* start, FS_POINTF* end);
// A Polygon's or PolyLine's /Vertices: the number of points; fills `buffer` when `length` is at least that.
unsigned long FPDFAnnot_GetVertices(FPDF_ANNOTATION annot, FS_POINTF* buffer, unsigned long length);
// Sets /Border [horizontal_radius vertical_radius border_width].
FPDF_BOOL FPDFAnnot_SetBorder(FPDF_ANNOTATION annot, float horizontal_radius, float vertical_radius,
                              float border_width);
FPDF_BOOL FPDFAnnot_GetBorder(FPDF_ANNOTATION annot, float* horizontal_radius, float* vertical_radius,
                              float* border_width);
// The content of the appearance stream of `appearanceMode`, UTF-16LE; byte count including the terminator.
unsigned long FPDFAnnot_GetAP(FPDF_ANNOTATION annot, FPDF_ANNOT_APPEARANCEMODE appearanceMode, FPDF_WCHAR* buffer,
                              unsigned long buflen);
FPDF_BOOL FPDFAnnot_GetNumberValue(FPDF_ANNOTATION annot, FPDF_BYTESTRING key, float* value);
// Removes every stroke of the InkList.
FPDF_BOOL FPDFAnnot_RemoveInkList(FPDF_ANNOTATION annot);
FPDF_BOOL FPDFAnnot_GetRect(FPDF_ANNOTATION annot, FS_RECTF* rect);
// The page objects of the annotation's normal appearance stream (owned by the annotation).
int FPDFAnnot_GetObjectCount(FPDF_ANNOTATION annot);
FPDF_PAGEOBJECT FPDFAnnot_GetObject(FPDF_ANNOTATION annot, int index);
FPDF_BOOL FPDFAnnot_HasKey(FPDF_ANNOTATION annot, FPDF_BYTESTRING key);
// The type of the value of `key` in the annotation's dictionary (FPDF_OBJECT_*; 0 without the key).
#define FPDF_OBJECT_BOOLEAN 1
int FPDFAnnot_GetValueType(FPDF_ANNOTATION annot, FPDF_BYTESTRING key);
// value is UTF-16LE.
FPDF_BOOL FPDFAnnot_SetStringValue(FPDF_ANNOTATION annot, FPDF_BYTESTRING key, FPDF_WIDESTRING value);
// Byte count of the UTF-16LE value including its terminator (2 for a missing key).
unsigned long FPDFAnnot_GetStringValue(FPDF_ANNOTATION annot, FPDF_BYTESTRING key, FPDF_WCHAR* buffer,
                                       unsigned long buflen);
// Index of the new stroke in the InkList, -1 on failure.
int FPDFAnnot_AddInkStroke(FPDF_ANNOTATION annot, const FS_POINTF* points, size_t point_count);
unsigned long FPDFAnnot_GetInkListCount(FPDF_ANNOTATION annot);
// Point count of the path; the buffer is filled only when `length` is at least that count.
unsigned long FPDFAnnot_GetInkListPath(FPDF_ANNOTATION annot, unsigned long path_index, FS_POINTF* buffer,
                                       unsigned long length);

// ---- interactive forms (fpdf_formfill.h, fpdf_annot.h, fpdf_flatten.h) ----
typedef struct fpdf_form_handle_t__* FPDF_FORMHANDLE;

// The host's side of the form environment: a version number followed by the host's callbacks. We answer none
// of them: the engine checks every callback for null before calling it, and reads only the callbacks of the
// version given, so a zeroed block larger than any version's callbacks stands for the engine's struct. It must
// outlive the form handle made with it.
typedef struct FPDF_FORMFILLINFO_ {
    int version;  // 1 for engines built without XFA, 2 with it
    void* callbacks[96];
} FPDF_FORMFILLINFO;

#define FORMTYPE_NONE 0
#define FORMTYPE_ACRO_FORM 1

// Values of FPDFAnnot_GetFormFieldType.
#define FPDF_FORMFIELD_UNKNOWN 0
#define FPDF_FORMFIELD_PUSHBUTTON 1
#define FPDF_FORMFIELD_CHECKBOX 2
#define FPDF_FORMFIELD_RADIOBUTTON 3
#define FPDF_FORMFIELD_COMBOBOX 4
#define FPDF_FORMFIELD_LISTBOX 5
#define FPDF_FORMFIELD_TEXTFIELD 6
#define FPDF_FORMFIELD_SIGNATURE 7

// Bits of FPDFAnnot_GetFormFieldFlags.
#define FPDF_FORMFLAG_READONLY 1

#define FLATTEN_FAIL 0
#define FLATTEN_SUCCESS 1
#define FLATTEN_NOTHINGTODO 2
#define FLAT_NORMALDISPLAY 0
#define FLAT_PRINT 1

int FPDF_GetFormType(FPDF_DOCUMENT document);
// Null when `formInfo->version` is not the one this engine was built for.
FPDF_FORMHANDLE FPDFDOC_InitFormFillEnvironment(FPDF_DOCUMENT document, FPDF_FORMFILLINFO* formInfo);
void FPDFDOC_ExitFormFillEnvironment(FPDF_FORMHANDLE hHandle);
void FORM_OnAfterLoadPage(FPDF_PAGE page, FPDF_FORMHANDLE hHandle);
void FORM_OnBeforeClosePage(FPDF_PAGE page, FPDF_FORMHANDLE hHandle);
FPDF_BOOL FORM_SetFocusedAnnot(FPDF_FORMHANDLE handle, FPDF_ANNOTATION annot);
// Commits the focused field's value (and its appearance) and leaves it.
FPDF_BOOL FORM_ForceToKillFocus(FPDF_FORMHANDLE hHandle);
FPDF_BOOL FORM_SelectAllText(FPDF_FORMHANDLE hHandle, FPDF_PAGE page);
// wsText is UTF-16LE, NUL-terminated.
void FORM_ReplaceSelection(FPDF_FORMHANDLE hHandle, FPDF_PAGE page, FPDF_WIDESTRING wsText);
FPDF_BOOL FORM_SetIndexSelected(FPDF_FORMHANDLE hHandle, FPDF_PAGE page, int index, FPDF_BOOL selected);
// Page coordinates; modifier 0 is a plain click.
FPDF_BOOL FORM_OnLButtonDown(FPDF_FORMHANDLE hHandle, FPDF_PAGE page, int modifier, double page_x, double page_y);
FPDF_BOOL FORM_OnLButtonUp(FPDF_FORMHANDLE hHandle, FPDF_PAGE page, int modifier, double page_x, double page_y);
// Strings come back UTF-16LE; byte count including the terminator.
unsigned long FPDFAnnot_GetFormFieldName(FPDF_FORMHANDLE hHandle, FPDF_ANNOTATION annot, FPDF_WCHAR* buffer,
                                         unsigned long buflen);
int FPDFAnnot_GetFormFieldType(FPDF_FORMHANDLE hHandle, FPDF_ANNOTATION annot);
int FPDFAnnot_GetFormFieldFlags(FPDF_FORMHANDLE handle, FPDF_ANNOTATION annot);
unsigned long FPDFAnnot_GetFormFieldValue(FPDF_FORMHANDLE hHandle, FPDF_ANNOTATION annot, FPDF_WCHAR* buffer,
                                          unsigned long buflen);
unsigned long FPDFAnnot_GetFormFieldExportValue(FPDF_FORMHANDLE hHandle, FPDF_ANNOTATION annot,
                                                FPDF_WCHAR* buffer, unsigned long buflen);
int FPDFAnnot_GetOptionCount(FPDF_FORMHANDLE hHandle, FPDF_ANNOTATION annot);
unsigned long FPDFAnnot_GetOptionLabel(FPDF_FORMHANDLE hHandle, FPDF_ANNOTATION annot, int index,
                                       FPDF_WCHAR* buffer, unsigned long buflen);
FPDF_BOOL FPDFAnnot_IsOptionSelected(FPDF_FORMHANDLE handle, FPDF_ANNOTATION annot, int index);
FPDF_BOOL FPDFAnnot_IsChecked(FPDF_FORMHANDLE hHandle, FPDF_ANNOTATION annot);
// Draws the page's form fields (and only them) into a bitmap the page was rendered into, at the same place.
void FPDF_FFLDraw(FPDF_FORMHANDLE hHandle, FPDF_BITMAP bitmap, FPDF_PAGE page, int start_x, int start_y, int size_x,
                  int size_y, int rotate, int flags);
// Draws every annotation's normal appearance into the page content and removes the page's /Annots.
int FPDFPage_Flatten(FPDF_PAGE page, int nFlag);

// ---- images (fpdf_edit.h) ----
// The image's own pixels, unscaled and without its mask; the caller destroys the bitmap.
FPDF_BITMAP FPDFImageObj_GetBitmap(FPDF_PAGEOBJECT image_object);
FPDF_BOOL FPDFImageObj_GetImagePixelSize(FPDF_PAGEOBJECT image_object, unsigned int* width, unsigned int* height);
int FPDFBitmap_GetFormat(FPDF_BITMAP bitmap);
// The image's stream bytes as stored in the file, before any filter (a JPEG file for one DCTDecode filter).
unsigned long FPDFImageObj_GetImageDataRaw(FPDF_PAGEOBJECT image_object, void* buffer, unsigned long buflen);
int FPDFImageObj_GetImageFilterCount(FPDF_PAGEOBJECT image_object);
// The filter's name, Latin-1 with its terminator; the byte length (terminator included).
unsigned long FPDFImageObj_GetImageFilter(FPDF_PAGEOBJECT image_object, int index, void* buffer,
                                          unsigned long buflen);
#define FPDF_COLORSPACE_UNKNOWN 0
#define FPDF_COLORSPACE_DEVICEGRAY 1
#define FPDF_COLORSPACE_DEVICERGB 2
typedef struct {
    unsigned int width;
    unsigned int height;
    float horizontal_dpi;
    float vertical_dpi;
    unsigned int bits_per_pixel;
    int colorspace;
    int marked_content_id;
} FPDF_IMAGEOBJ_METADATA;
// With `page`, the colour space and bits per pixel are read from the image's header too (no pixels decoded).
FPDF_BOOL FPDFImageObj_GetImageMetadata(FPDF_PAGEOBJECT image_object, FPDF_PAGE page,
                                        FPDF_IMAGEOBJ_METADATA* metadata);
// The object's matrix: for an image, the unit square to page space.
FPDF_BOOL FPDFPageObj_GetMatrix(FPDF_PAGEOBJECT page_object, FS_MATRIX* matrix);
// A blend mode, a soft mask in its graphics state or a constant alpha below 1.
FPDF_BOOL FPDFPageObj_HasTransparency(FPDF_PAGEOBJECT page_object);
typedef struct fpdf_clippath_t__* FPDF_CLIPPATH;
FPDF_CLIPPATH FPDFPageObj_GetClipPath(FPDF_PAGEOBJECT page_object);
// The clip's paths; -1 when the object has no clip.
int FPDFClipPath_CountPaths(FPDF_CLIPPATH clip_path);
// The marked-content sections (BDC/BMC) the object is drawn in, innermost last.
typedef struct fpdf_pageobjectmark_t__* FPDF_PAGEOBJECTMARK;
int FPDFPageObj_CountMarks(FPDF_PAGEOBJECT page_object);
FPDF_PAGEOBJECTMARK FPDFPageObj_GetMark(FPDF_PAGEOBJECT page_object, unsigned long index);
// The section's tag, UTF-16LE with its terminator; `out_buflen` gets the byte length it needs.
FPDF_BOOL FPDFPageObjMark_GetName(FPDF_PAGEOBJECTMARK mark, void* buffer, unsigned long buflen,
                                  unsigned long* out_buflen);

}  // extern "C"
