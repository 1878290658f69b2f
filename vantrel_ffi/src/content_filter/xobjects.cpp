/*
 * Looks up named XObjects in a resource dictionary and works out the area an image or form covers
 * under a transformation. A caller can classify a name, fetch its object identifier and hand that
 * to the form calculation, while an image needs only the matrix. Standard exceptions thrown during
 * the qpdf lookups become Other, an error or an empty result.
 */
#include "content_filter/xobjects.h"

#include <exception>

#include "text_format.h"

namespace pelmar::vantrel {

namespace {

std::optional<BoundingBox> bounds_of_corners(const std::vector<Point>& corners, const Matrix& m) {
    return bounds_of(map_points(corners, m));
}

// The fallback applies to a single element, so one bad entry does not discard the rest of its
// array.
double number_or(QPDFObjectHandle o, double fallback) {
    double v = 0;
    if ((o.isInteger() || o.isReal()) && o.getValueAsNumber(v)) return v;
    return fallback;
}

}  // namespace

XObjectType get_xobject_type(QPDF& document, QPDFObjectHandle resources, const std::string& name) {
    try {
        if (!resources.isDictionary()) return XObjectType::Other;
        QPDFObjectHandle xobjects = resources.getKey("/XObject");
        // isDictionary() looks through a reference, so the separate isIndirect() test is what
        // turns away a referenced dictionary.
        if (xobjects.isIndirect() || !xobjects.isDictionary()) return XObjectType::Other;
        const std::string key = "/" + name;
        if (!xobjects.hasKey(key)) return XObjectType::Other;
        QPDFObjectHandle ref = xobjects.getKey(key);
        // PDF streams are always indirect objects, so a direct entry cannot be an image or a form.
        if (!ref.isIndirect()) return XObjectType::Other;
        QPDFObjectHandle object = document.getObjectByObjGen(ref.getObjGen());
        if (!object.isStream()) return XObjectType::Other;
        QPDFObjectHandle subtype = object.getDict().getKey("/Subtype");
        if (!subtype.isName()) return XObjectType::Other;
        if (subtype.getName() == "/Form") return XObjectType::Form;
        if (subtype.getName() == "/Image") return XObjectType::Image;
        return XObjectType::Other;
    } catch (const std::exception&) {
        return XObjectType::Other;
    }
}

Result<QPDFObjGen> get_xobject_object_id(QPDFObjectHandle resources, const std::string& name) {
    try {
        if (!resources.isDictionary() || !resources.hasKey("/XObject"))
            return Error(ErrorKind::PdfLibrary, "dictionary has no key /XObject");
        QPDFObjectHandle xobjects = resources.getKey("/XObject");
        if (xobjects.isIndirect() || !xobjects.isDictionary())
            return Error(ErrorKind::PdfParse, "XObject is not a dictionary");
        const std::string key = "/" + name;
        // A missing entry and a direct one both fall through to the "not found" error after the
        // try block.
        if (xobjects.hasKey(key)) {
            QPDFObjectHandle ref = xobjects.getKey(key);
            if (ref.isIndirect()) return ref.getObjGen();
        }
    } catch (const std::exception& e) {
        return Error(ErrorKind::PdfLibrary, e.what());
    }
    return Error(ErrorKind::PdfParse, "XObject " + utf8_lossy(name) + " not found in Resources");
}

std::optional<BoundingBox> calculate_image_bbox(const Matrix& ctm) {
    // With a matrix that scales by 200 and 100 and moves by (50, 60), the corners span (50, 60,
    // 250, 160). All four are mapped because rotation can make any of them an extreme.
    return bounds_of_corners({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, ctm);
}

std::optional<BoundingBox> calculate_form_xobject_bbox(QPDF& document, QPDFObjGen id, const Matrix& ctm) {
    try {
        QPDFObjectHandle form = document.getObjectByObjGen(id);
        if (!form.isStream()) return std::nullopt;
        QPDFObjectHandle dict = form.getDict();
        QPDFObjectHandle bbox = dict.getKey("/BBox");
        if (bbox.isIndirect() || !bbox.isArray() || bbox.getArrayNItems() != 4) return std::nullopt;
        // A coordinate that is not a number counts as 0, so [10 10 /A 50] is read as (10, 10, 0,
        // 50) and can still give a box.
        const double x0 = number_or(bbox.getArrayItem(0), 0), y0 = number_or(bbox.getArrayItem(1), 0);
        const double x1 = number_or(bbox.getArrayItem(2), 0), y1 = number_or(bbox.getArrayItem(3), 0);

        Matrix matrix;
        QPDFObjectHandle m = dict.getKey("/Matrix");
        if (!m.isIndirect() && m.isArray() && m.getArrayNItems() == 6) {
            const double identity[6] = {1, 0, 0, 1, 0, 0};
            double v[6];
            // A bad element takes the identity's value for its position: [2 0 0 /A 5 5] scales by
            // 2 and 1 and moves by (5, 5).
            for (int i = 0; i < 6; ++i) v[i] = number_or(m.getArrayItem(i), identity[i]);
            matrix = Matrix{v[0], v[1], v[2], v[3], v[4], v[5]};
        }
        // The form's matrix must come first: x = 10 with a form scale of 2 and a ctm shift of 100
        // lands at 120, while the reverse order would give 220.
        return bounds_of_corners({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, matrix.then(ctm));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace pelmar::vantrel
