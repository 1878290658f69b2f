#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "bbox.h"
#include "error.h"

namespace pelmar::vantrel {

// Name of the environment variable that replaces Ghostscript's default location (tests point it at a script).
inline constexpr const char* kGhostscriptEnv = "VANTREL_FFI_GS";

// The Ghostscript executable to run: the absolute path in VANTREL_FFI_GS when that is set and absolute, else
// /usr/bin/gs. The search path is never used, so a program planted in the working folder is never started.
std::string ghostscript_path();

// Measures the marks of page `index` (0-based) of the PDF in `bytes` with Ghostscript's bbox device. The PDF
// is copied into a private temporary folder (removed again on every way out), and Ghostscript runs with
// -dSAFER from an argument vector. Prefers the "%%HiResBoundingBox:" line over "%%BoundingBox:". Errors:
// ExternalTool when `gs_path` is not an executable or Ghostscript fails, NoContent when it prints no box,
// InvalidBoundingBox for a malformed or empty box (a blank page gives four zeros), PdfParse when the copy
// cannot be written. Safe to call concurrently: every call has its own copy.
// Ghostscript gets `timeout_ms` (60 s by default): a run still going then is killed and the call fails with
// ExternalTool; at most 1 MiB of its messages is kept.
Result<BoundingBox> detect_bbox_gs(std::string_view bytes, std::size_t index, const std::string& gs_path,
                                   int timeout_ms = 60000);

// Reads one Ghostscript box line, which must begin with `prefix` (leading blanks are not skipped), followed
// by exactly four reals (left, bottom, right, top) forming a proper box. Errors are InvalidBoundingBox.
Result<BoundingBox> parse_bbox_line(std::string_view line, std::string_view prefix);

}  // namespace pelmar::vantrel
