/*
 * Offers cropping to a host program through a C function that reads a PDF file, crops it to one
 * box and writes the result to another path. The stages run in that order and the first failure
 * ends the call with a negative code, so the output path is not touched until cropping has
 * succeeded. The C entry point also turns exceptions into a return code.
 */
#include "vantrel_ffi.h"

#include <cstring>
#include <exception>
#include <string>

#include "crop.h"
#include "process.h"
#include "text_format.h"

namespace {

using namespace pelmar::vantrel;

// Returns 0 on success, -1 for a null or non-UTF-8 path, and -2, -3 or -4 when reading, cropping
// or writing fails.
int32_t crop_to_box(const char* input_path, const char* output_path, double x0, double y0, double x1,
                    double y1) {
    if (!input_path || !is_valid_utf8(std::string_view(input_path, std::strlen(input_path)))) return -1;
    if (!output_path || !is_valid_utf8(std::string_view(output_path, std::strlen(output_path)))) return -1;

    auto input = read_whole_file(input_path);
    if (!input) {
        write_diagnostic("[vantrel_ffi] read failed: " + input.error().message() + "\n");
        return -2;
    }

    CropOptions options;
    // With no page range and no odd, even or per-page box set, this box serves every page.
    options.bbox = BoundingBox{x0, y0, x1, y1};
    options.bbox_method = BBoxMethod::Rendering;
    auto cropped = crop_pdf(input.value(), options);
    if (!cropped) {
        write_diagnostic("[vantrel_ffi] crop failed: " + cropped.error().display() + "\n");
        return -3;
    }

    if (auto written = write_file_atomically(output_path, cropped.value()); !written) {
        write_diagnostic("[vantrel_ffi] write failed: " + written.error().message() + "\n");
        return -4;
    }
    return 0;
}

}  // namespace

extern "C" int32_t vantrel_crop_bbox(const char* input_path, const char* output_path, double x0, double y0,
                                     double x1, double y1) {
    // Nothing may unwind into the host: an allocation failure or any other stray exception is a failed crop.
    try {
        return crop_to_box(input_path, output_path, x0, y0, x1, y1);
    } catch (const std::exception& e) {
        // Building the message allocates and may throw again, so a second failure is dropped and
        // the code still returned.
        try {
            write_diagnostic(std::string("[vantrel_ffi] crop failed: ") + e.what() + "\n");
        } catch (...) {
        }
        return -3;
    } catch (...) {
        write_diagnostic("[vantrel_ffi] crop failed: unexpected internal failure\n");
        return -3;
    }
}

extern "C" const char* vantrel_ffi_version(void) {
    return "0.1.0";
}
