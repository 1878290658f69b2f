#include "vantrel_ffi.h"

extern "C" const char* vantrel_ffi_version(void) { return "0.1.0"; }
