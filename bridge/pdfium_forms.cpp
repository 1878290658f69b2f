// Form fields of PdfiumBridge. Fields are read and filled through the engine's own form
// environment, as a user typing or clicking in the field would, so the engine rebuilds each field's
// appearance. The environment is the document's own (PdfiumBridge::form_locked), used only under the document
// lock. Changes the document held in memory; saving writes it.
#include <QHash>
#include <QMutexLocker>

#include <optional>

#include "bridge/detail/engine_marks.h"
#include "bridge/detail/engine_util.h"
#include "bridge/detail/form_environment.h"
#include "bridge/pdfium/engine.h"
#include "bridge/pdfium_bridge.h"

namespace pelmar {

using detail::FormEnvironment;
using detail::FormPage;

namespace {

QString field_name(FPDF_FORMHANDLE form, FPDF_ANNOTATION annot) {
    return detail::read_utf16([&](void* buffer, unsigned long bytes) {
        return FPDFAnnot_GetFormFieldName(form, annot, static_cast<FPDF_WCHAR*>(buffer), bytes);
    });
}

QString field_value(FPDF_FORMHANDLE form, FPDF_ANNOTATION annot) {
    return detail::read_utf16([&](void* buffer, unsigned long bytes) {
        return FPDFAnnot_GetFormFieldValue(form, annot, static_cast<FPDF_WCHAR*>(buffer), bytes);
    });
}

QString export_value(FPDF_FORMHANDLE form, FPDF_ANNOTATION annot) {
    return detail::read_utf16([&](void* buffer, unsigned long bytes) {
        return FPDFAnnot_GetFormFieldExportValue(form, annot, static_cast<FPDF_WCHAR*>(buffer), bytes);
    });
}

QStringList option_labels(FPDF_FORMHANDLE form, FPDF_ANNOTATION annot) {
    QStringList labels;
    const int count = FPDFAnnot_GetOptionCount(form, annot);
    for (int i = 0; i < count; ++i) {
        labels.append(detail::read_utf16([&](void* buffer, unsigned long bytes) {
            return FPDFAnnot_GetOptionLabel(form, annot, i, static_cast<FPDF_WCHAR*>(buffer), bytes);
        }));
    }
    return labels;
}

QRectF annot_rect(FPDF_ANNOTATION annot) {
    FS_RECTF r{};
    if (!FPDFAnnot_GetRect(annot, &r)) return {};
    return QRectF(QPointF(r.left, r.bottom), QPointF(r.right, r.top)).normalized();
}

// A click in the middle of the widget, as the user toggling a box or choosing a radio button gives it.
void click(FPDF_FORMHANDLE form, FPDF_PAGE page, FPDF_ANNOTATION annot) {
    const QPointF centre = annot_rect(annot).center();
    FORM_OnLButtonDown(form, page, 0, centre.x(), centre.y());
    FORM_OnLButtonUp(form, page, 0, centre.x(), centre.y());
}

// The state a check box is asked for: true/false, or the box's on-state name; nullopt for anything else.
std::optional<bool> wanted_check(const QVariant& value, const QString& on_state) {
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    const QString text = value.toString().trimmed();
    for (const char* yes : {"true", "yes", "on", "1", "checked"}) {
        if (text.compare(QLatin1String(yes), Qt::CaseInsensitive) == 0) return true;
    }
    for (const char* no : {"false", "no", "off", "0", "unchecked", ""}) {
        if (text.compare(QLatin1String(no), Qt::CaseInsensitive) == 0) return false;
    }
    if (!on_state.isEmpty() && text == on_state) return true;
    return std::nullopt;
}

// Calls `visit(page, page_index, widget_index, widget)` for every widget annotation of pages first .. end -
// 1, each page loaded into the form environment, until `visit` answers true; answers whether one did.
template <class Visit>
bool find_widget(const FormEnvironment& form, FPDF_DOCUMENT document, int first, int end, Visit&& visit) {
    for (int p = first; p < end; ++p) {
        FormPage page(form, document, p);
        if (!page) continue;
        const int count = FPDFPage_GetAnnotCount(page.get());
        for (int i = 0; i < count; ++i) {
            detail::EngineAnnot annot(FPDFPage_GetAnnot(page.get(), i));
            if (!annot || FPDFAnnot_GetSubtype(annot.get()) != FPDF_ANNOT_WIDGET) continue;
            if (visit(page.get(), p, i, annot.get())) return true;
        }
    }
    return false;
}

Failure refused(const QString& reason) {
    return Failure(FailureKind::Engine, reason);
}

// Fills one widget's field with `value`; the caller found the widget by name and checked it is writable.
Status fill_widget(FPDF_FORMHANDLE form, FPDF_PAGE page, FPDF_ANNOTATION annot, int kind, const QVariant& value) {
    const QString text = value.toString();
    switch (kind) {
        case FPDF_FORMFIELD_TEXTFIELD: {
            const QString before = field_value(form, annot);
            const QVector<FPDF_WCHAR> wide = detail::to_widestring(text);
            FORM_SetFocusedAnnot(form, annot);
            FORM_SelectAllText(form, page);
            FORM_ReplaceSelection(form, page, wide.constData());
            FORM_ForceToKillFocus(form);
            if (field_value(form, annot) == text) return success();
            // The field took only part of it (a length limit, a format script): put the old value back.
            const QVector<FPDF_WCHAR> old = detail::to_widestring(before);
            FORM_SetFocusedAnnot(form, annot);
            FORM_SelectAllText(form, page);
            FORM_ReplaceSelection(form, page, old.constData());
            FORM_ForceToKillFocus(form);
            return refused(QStringLiteral("the field does not accept \"%1\"").arg(text));
        }
        case FPDF_FORMFIELD_CHECKBOX: {
            const std::optional<bool> wanted = wanted_check(value, export_value(form, annot));
            if (!wanted) return refused(QStringLiteral("a check box takes true or false, not \"%1\"").arg(text));
            if (bool(FPDFAnnot_IsChecked(form, annot)) != *wanted) click(form, page, annot);
            FORM_ForceToKillFocus(form);
            if (bool(FPDFAnnot_IsChecked(form, annot)) == *wanted) return success();
            return refused(QStringLiteral("the check box did not change"));
        }
        case FPDF_FORMFIELD_RADIOBUTTON: {
            click(form, page, annot);
            FORM_ForceToKillFocus(form);
            if (FPDFAnnot_IsChecked(form, annot)) return success();
            return refused(QStringLiteral("the radio button did not change"));
        }
        case FPDF_FORMFIELD_COMBOBOX:
        case FPDF_FORMFIELD_LISTBOX: {
            const int index = int(option_labels(form, annot).indexOf(text));
            if (index < 0) return refused(QStringLiteral("\"%1\" is not one of the field's choices").arg(text));
            FORM_SetFocusedAnnot(form, annot);
            const bool chosen = FORM_SetIndexSelected(form, page, index, 1);
            FORM_ForceToKillFocus(form);
            if (chosen && FPDFAnnot_IsOptionSelected(form, annot, index)) return success();
            return refused(QStringLiteral("the choice could not be made"));
        }
        default:
            return refused(QStringLiteral("buttons and signature fields cannot be filled"));
    }
}

}  // namespace

QList<FormFieldRecord> PdfiumBridge::form_fields() {
    engine::EngineLock engine;
    QMutexLocker doc(&doc_mutex_);
    if (!document_ || FPDF_GetFormType(document_) == FORMTYPE_NONE) return {};
    const FormEnvironment* environment = form_locked();
    if (!environment) return {};
    const FormEnvironment& form = *environment;
    QList<FormFieldRecord> fields;
    QHash<QString, int> by_name;
    find_widget(form, document_, 0, page_count_locked(), [&](FPDF_PAGE, int p, int, FPDF_ANNOTATION annot) {
        const QString name = field_name(form.get(), annot);
        const int kind = FPDFAnnot_GetFormFieldType(form.get(), annot);
        const auto seen = by_name.constFind(name);
        if (seen != by_name.constEnd()) {
            // Another widget of a field already listed: a radio group's further buttons add their values.
            FormFieldRecord& field = fields[*seen];
            if (kind == FPDF_FORMFIELD_RADIOBUTTON) {
                field.options.append(export_value(form.get(), annot));
                field.checked = field.checked || FPDFAnnot_IsChecked(form.get(), annot);
            }
            return false;
        }
        FormFieldRecord field;
        field.name = name;
        field.kind = kind >= 0 && kind <= FPDF_FORMFIELD_SIGNATURE ? FormFieldKind(kind) : FormFieldKind::Unknown;
        field.value = field_value(form.get(), annot);
        field.read_only = FPDFAnnot_GetFormFieldFlags(form.get(), annot) & FPDF_FORMFLAG_READONLY;
        field.page = p;
        field.rect = annot_rect(annot);
        if (kind == FPDF_FORMFIELD_CHECKBOX || kind == FPDF_FORMFIELD_RADIOBUTTON) {
            field.checked = FPDFAnnot_IsChecked(form.get(), annot);
        }
        if (kind == FPDF_FORMFIELD_RADIOBUTTON) field.options = {export_value(form.get(), annot)};
        if (kind == FPDF_FORMFIELD_COMBOBOX || kind == FPDF_FORMFIELD_LISTBOX) {
            field.options = option_labels(form.get(), annot);
        }
        by_name.insert(name, int(fields.size()));
        fields.append(field);
        return false;
    });
    return fields;
}

Status PdfiumBridge::fill_form_field(const QString& name, const QVariant& value) {
    engine::EngineLock engine;
    QMutexLocker doc(&doc_mutex_);
    edited_locked();
    annotations_changed(-1);
    if (!document_) return Failure(FailureKind::NoDocument, QStringLiteral("no document is open"));
    if (FPDF_GetFormType(document_) == FORMTYPE_NONE) return refused(QStringLiteral("the document has no form"));
    const FormEnvironment* environment = form_locked();
    if (!environment) return refused(QStringLiteral("the engine cannot open the document's form"));
    const FormEnvironment& form = *environment;
    bool found = false;
    std::optional<Status> outcome;
    find_widget(
        form, document_, 0, page_count_locked(), [&](FPDF_PAGE page, int, int, FPDF_ANNOTATION annot) {
            if (field_name(form.get(), annot) != name) return false;
            found = true;
            if (FPDFAnnot_GetFormFieldFlags(form.get(), annot) & FPDF_FORMFLAG_READONLY) {
                outcome = refused(QStringLiteral("the field \"%1\" is read-only").arg(name));
                return true;
            }
            const int kind = FPDFAnnot_GetFormFieldType(form.get(), annot);
            // A radio group is filled through the button that carries the value asked for.
            if (kind == FPDF_FORMFIELD_RADIOBUTTON && export_value(form.get(), annot) != value.toString())
                return false;
            outcome = fill_widget(form.get(), page, annot, kind, value);
            return true;
        });
    // Every widget of the field shows its new value (a radio group's others their off state): a save keeps
    // them as they now are.
    if (outcome && outcome->ok())
        find_widget(form, document_, 0, page_count_locked(),
                    [&](FPDF_PAGE page, int p, int index, FPDF_ANNOTATION annot) {
                        if (field_name(form.get(), annot) == name)
                            annotation_changes_.changed(
                                annotation_ids_.id_at(p, index, FPDFPage_GetAnnotCount(page)));
                        return false;
                    });
    if (outcome) return *outcome;
    if (found) return refused(QStringLiteral("\"%1\" is not one of the buttons of \"%2\"").arg(value.toString(), name));
    return refused(QStringLiteral("the document has no field named \"%1\"").arg(name));
}

namespace {

// Draws the form fields of page `index` into its content and takes their widgets off the page; the page's
// other annotations and links stay annotations. The engine flattens only whole pages, so a scratch copy of
// the page keeps only the widgets (no content, no other annotation), is flattened there, and the drawing it
// then holds is placed on the page as one form object. `removed(index, count)` hears of each widget taken off
// (as detail::remove_annotations tells it). False when a step fails.
template <class Removed>
bool flatten_widgets(FPDF_DOCUMENT document, int index, Removed removed) {
    detail::EngineDocument scratch = detail::copy_with_widgets_only(document, index);
    if (!scratch) return false;
    {
        detail::EnginePage copy(scratch.get(), 0);
        if (!copy) return false;
        for (int i = FPDFPage_CountObjects(copy.get()) - 1; i >= 0; --i) {
            FPDF_PAGEOBJECT object = FPDFPage_GetObject(copy.get(), i);
            if (FPDFPage_RemoveObject(copy.get(), object)) FPDFPageObj_Destroy(object);
        }
        if (!FPDFPage_GenerateContent(copy.get()) ||
            FPDFPage_Flatten(copy.get(), FLAT_NORMALDISPLAY) == FLATTEN_FAIL)
            return false;
    }
    FPDF_XOBJECT drawing = FPDF_NewXObjectFromPage(document, scratch.get(), 0);
    if (!drawing) return false;
    FPDF_PAGEOBJECT fields = FPDF_NewFormObjectFromXObject(drawing);
    FPDF_CloseXObject(drawing);
    detail::EnginePage page(document, index);
    if (!fields || !page) {
        if (fields) FPDFPageObj_Destroy(fields);
        return false;
    }
    FPDFPage_InsertObject(page.get(), fields);
    detail::remove_annotations(page.get(), [](int subtype) { return subtype == FPDF_ANNOT_WIDGET; }, removed);
    return FPDFPage_GenerateContent(page.get());
}

}  // namespace

Status PdfiumBridge::flatten_form_fields(QList<int>* changed) {
    engine::EngineLock engine;
    QMutexLocker doc(&doc_mutex_);
    edited_locked();
    annotations_changed(-1);
    if (!document_) return Failure(FailureKind::NoDocument, QStringLiteral("no document is open"));
    if (FPDF_GetFormType(document_) == FORMTYPE_NONE) return refused(QStringLiteral("the document has no form"));
    const FormEnvironment* environment = form_locked();
    if (!environment) return refused(QStringLiteral("the engine cannot open the document's form"));
    const FormEnvironment& form = *environment;
    QList<int> flattened;
    const int pages = page_count_locked();
    for (int p = 0; p < pages; ++p) {
        // Loading the page into the form environment builds the appearance of fields that have none.
        const bool has_widget =
            find_widget(form, document_, p, p + 1, [](FPDF_PAGE, int, int, FPDF_ANNOTATION) { return true; });
        if (!has_widget) continue;
        const auto widget_gone = [this, p](int index, int count) { annotation_ids_.removed(p, index, count); };
        if (!flatten_widgets(document_, p, widget_gone)) {
            if (changed) *changed = flattened;
            if (!flattened.isEmpty()) end_form_locked();
            return refused(QStringLiteral("page %1 could not be flattened").arg(p + 1));
        }
        flattened.append(p);
    }
    if (changed) *changed = flattened;
    // The flattened widgets left their pages: the environment's view of the fields is rebuilt on next need.
    if (!flattened.isEmpty()) end_form_locked();
    if (flattened.isEmpty()) return refused(QStringLiteral("no page has form fields"));
    return success();
}

}  // namespace pelmar
