#ifndef VANTREL_FFI_H
#define VANTREL_FFI_H

/* C interface of the auto-crop library. Plain C: usable from C and C++ hosts alike. */

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VANTREL_FFI_EXPORT __attribute__((visibility("default")))
#else
#define VANTREL_FFI_EXPORT
#endif

/* The library's version as a static NUL-terminated string ("0.1.0"); never freed by the caller. */
VANTREL_FFI_EXPORT const char* vantrel_ffi_version(void);

#ifdef __cplusplus
}
#endif

#endif /* VANTREL_FFI_H */
