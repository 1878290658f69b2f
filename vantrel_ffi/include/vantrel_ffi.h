#ifndef VANTREL_FFI_H
#define VANTREL_FFI_H

/* C interface of the auto-crop library. Plain C: usable from C and C++ hosts alike. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VANTREL_FFI_EXPORT __attribute__((visibility("default")))
#else
#define VANTREL_FFI_EXPORT
#endif

/* Writes to `output_path` a copy of the PDF at `input_path` in which every page's /CropBox is the box with
 * corners (x0, y0) and (x1, y1) in PDF points, limited to the page's MediaBox. The corners are used in the
 * order given (not reordered), so a box given top edge first stays that way. Both paths are NUL-terminated
 * UTF-8 and must not be NULL; they may name the same file. The output is written to a temporary file beside
 * it and renamed into place, so a failure never leaves a half-written file and never destroys the input.
 * Returns 0 on success, or:
 *   -1  a path is NULL or not valid UTF-8 (nothing is written to stderr);
 *   -2  the input could not be read ("[vantrel_ffi] read failed: ..." on stderr);
 *   -3  the input could not be parsed or cropped, including a box with no area inside a page
 *       ("[vantrel_ffi] crop failed: ...");
 *   -4  the output could not be written ("[vantrel_ffi] write failed: ...").
 * On -1, -2 and -3 the output file is not touched. Thread-safe; no memory crosses the interface. */
VANTREL_FFI_EXPORT int32_t vantrel_crop_bbox(const char* input_path, const char* output_path, double x0,
                                             double y0, double x1, double y1);

/* The library's version as a static NUL-terminated string ("0.1.0"); never freed by the caller. */
VANTREL_FFI_EXPORT const char* vantrel_ffi_version(void);

#ifdef __cplusplus
}
#endif

#endif /* VANTREL_FFI_H */
