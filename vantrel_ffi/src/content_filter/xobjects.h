#pragma once

#include <optional>
#include <string>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "bbox.h"
#include "content_filter/geometry.h"
#include "error.h"

namespace pelmar::vantrel {

// What a named XObject resource paints. Every failed lookup is Other.
enum class XObjectType { Image, Form, Other };

// Classifies resource `name` (without the leading slash) under the resources' /XObject dictionary. Only a
// direct /XObject dictionary and an indirect entry pointing to a stream with /Subtype /Image or /Form count.
XObjectType get_xobject_type(QPDF& document, QPDFObjectHandle resources, const std::string& name);

// The object identifier of resource `name`. Errors: PdfLibrary when /XObject is missing, PdfParse when it is
// not a direct dictionary or the entry is missing or not a reference.
Result<QPDFObjGen> get_xobject_object_id(QPDFObjectHandle resources, const std::string& name);

// Where an image lands: the unit square mapped through `ctm`; nothing when that has no area.
std::optional<BoundingBox> calculate_image_bbox(const Matrix& ctm);

// Where a form lands, by its geometry alone: its direct /BBox mapped through its /Matrix (identity when
// absent or malformed) and then `ctm`; nothing without a usable /BBox or when the result has no area.
std::optional<BoundingBox> calculate_form_xobject_bbox(QPDF& document, QPDFObjGen id, const Matrix& ctm);

}  // namespace pelmar::vantrel
