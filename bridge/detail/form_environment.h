#pragma once

#include "bridge/detail/engine_util.h"

// The engine's interactive form layer, shared by the PdfiumBridge source files that fill, list and draw form
// fields. Every function here calls the engine: the caller holds pelmar::engine::EngineLock.
namespace pelmar::detail {

// The engine's form environment over one document. It must end before the document closes; the engine keeps a
// pointer to `info_`, so the object is not moved while the environment lives.
class FormEnvironment {
public:
    explicit FormEnvironment(FPDF_DOCUMENT document) {
        // The engine accepts only the version it was built for: 1 without XFA, 2 with it.
        for (int version : {1, 2}) {
            info_ = {};
            info_.version = version;
            handle_ = FPDFDOC_InitFormFillEnvironment(document, &info_);
            if (handle_) break;
        }
    }
    ~FormEnvironment() {
        if (handle_) FPDFDOC_ExitFormFillEnvironment(handle_);
    }
    FormEnvironment(const FormEnvironment&) = delete;
    FormEnvironment& operator=(const FormEnvironment&) = delete;

    FPDF_FORMHANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    FPDF_FORMFILLINFO info_{};
    FPDF_FORMHANDLE handle_ = nullptr;
};

// A page loaded into the form environment: the environment builds its view of the page's widgets (and any
// appearance the file lacks) on load and drops it before the page closes.
class FormPage {
public:
    FormPage(const FormEnvironment& form, FPDF_DOCUMENT document, int index)
        : form_(form.get()), page_(document, index) {
        if (page_) FORM_OnAfterLoadPage(page_.get(), form_);
    }
    ~FormPage() {
        if (page_) FORM_OnBeforeClosePage(page_.get(), form_);
    }
    FormPage(const FormPage&) = delete;
    FormPage& operator=(const FormPage&) = delete;

    FPDF_PAGE get() const { return page_.get(); }
    explicit operator bool() const { return bool(page_); }

private:
    FPDF_FORMHANDLE form_;
    detail::EnginePage page_;
};

// Takes the annotations of `page` off it, from the last down, when `remove(subtype)` says so; `removed(index,
// count)` hears of each, with the page's count before it went.
template <class Remove, class Removed>
void remove_annotations(FPDF_PAGE page, Remove remove, Removed removed) {
    for (int i = FPDFPage_GetAnnotCount(page) - 1; i >= 0; --i) {
        const int count = FPDFPage_GetAnnotCount(page);
        bool wanted = false;
        {
            const EngineAnnot annot(FPDFPage_GetAnnot(page, i));
            wanted = annot && remove(FPDFAnnot_GetSubtype(annot.get()));
        }
        if (wanted && FPDFPage_RemoveAnnot(page, i)) removed(i, count);
    }
}

// Whether page `page` carries a form field's widget.
inline bool has_widgets(FPDF_PAGE page) {
    const int count = FPDFPage_GetAnnotCount(page);
    for (int i = 0; i < count; ++i) {
        const EngineAnnot annot(FPDFPage_GetAnnot(page, i));
        if (annot && FPDFAnnot_GetSubtype(annot.get()) == FPDF_ANNOT_WIDGET) return true;
    }
    return false;
}

// A new document holding a copy of page `index` of `document` whose only annotations are its form fields'
// widgets, as their appearances are now (values filled in memory included): the engine flattens only whole
// pages. Null when the copy cannot be made.
inline EngineDocument copy_with_widgets_only(FPDF_DOCUMENT document, int index) {
    EngineDocument scratch = EngineDocument::create();
    if (!scratch || !FPDF_ImportPagesByIndex(scratch.get(), document, &index, 1, 0)) return {};
    EnginePage copy(scratch.get(), 0);
    if (!copy) return {};
    remove_annotations(copy.get(), [](int subtype) { return subtype != FPDF_ANNOT_WIDGET; }, [](int, int) {});
    return scratch;
}

}  // namespace pelmar::detail
