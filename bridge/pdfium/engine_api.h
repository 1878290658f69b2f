#pragma once

// Our declarations of the PDF engine's public C functions, written to match the engine's C interface exactly
// (the prebuilt library ships no headers). Add a function here before calling it, with the engine's own
// signature: a mismatch is not caught by the linker.
//
// Conventions of the engine: pages are 0-based; strings passed in are UTF-8 (FPDF_BYTESTRING) or UTF-16LE
// (FPDF_WIDESTRING); strings returned are UTF-16LE in caller buffers, sized by a first call with a null buffer;
// FS_RECTF is left, top, right, bottom in page space (y up). `unsigned long` is 64-bit on this platform.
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
unsigned long FPDF_GetMetaText(FPDF_DOCUMENT document, FPDF_BYTESTRING tag, void* buffer, unsigned long buflen);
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
void FPDF_RenderPageBitmap(FPDF_BITMAP bitmap, FPDF_PAGE page, int start_x, int start_y, int size_x, int size_y,
                           int rotate, int flags);
void FPDF_RenderPageBitmapWithMatrix(FPDF_BITMAP bitmap, FPDF_PAGE page, const FS_MATRIX* matrix,
                                     const FS_RECTF* clipping, int flags);

// ---- text ----
FPDF_TEXTPAGE FPDFText_LoadPage(FPDF_PAGE page);
void FPDFText_ClosePage(FPDF_TEXTPAGE text_page);
int FPDFText_CountChars(FPDF_TEXTPAGE text_page);
unsigned int FPDFText_GetUnicode(FPDF_TEXTPAGE text_page, int index);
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

}  // extern "C"
