// The module's side of the reading of a file's objects: qpdf reads each object when it is asked for.
#include "bridge/detail/object_reader.h"

#include <QFile>

#include <qpdf/Buffer.hh>
#include <qpdf/JSON.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFJob.hh>
#include <qpdf/QPDFLogger.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageLabelDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cmath>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

#include "bridge/detail/qpdf_file.h"

namespace pelmar::detail {

struct ObjectFile : QpdfFile {};

// What the copies of a file's pages need to know of it, learnt at the first copy for all that follow.
struct PageSource : QpdfFile {
    std::vector<QPDFPageObjectHelper> pages;
    std::optional<QPDFAcroFormDocumentHelper> form;
    std::optional<QPDFPageLabelDocumentHelper> labels;
    bool prune = false;  // each copied page's resources are cut to those it uses
};

namespace {

// Direct objects nest no deeper than this in any file worth reading; deeper parts read as Null.
constexpr int kDeepest = 32;

QByteArray bytes_of(const std::string& text) {
    return QByteArray(text.data(), qsizetype(text.size()));
}

PdfValue value_of(QPDFObjectHandle object, int depth) {
    PdfValue value;
    if (depth > kDeepest) return value;
    if (object.isIndirect() && depth > 0) {
        value.kind = PdfValue::Kind::Reference;
        value.object = object.getObjectID();
        value.generation = object.getGeneration();
        return value;
    }
    if (object.isBool()) {
        value.kind = PdfValue::Kind::Boolean;
        value.number = object.getBoolValue() ? 1 : 0;
    } else if (object.isInteger()) {
        value.kind = PdfValue::Kind::Number;
        value.number = double(object.getIntValue());
    } else if (object.isReal()) {
        value.kind = PdfValue::Kind::Number;
        value.number = object.getNumericValue();
    } else if (object.isName()) {
        value.kind = PdfValue::Kind::Name;
        value.text = bytes_of(object.getName()).mid(1);
    } else if (object.isString()) {
        value.kind = PdfValue::Kind::String;
        value.text = bytes_of(object.getStringValue());
        value.unicode = QString::fromStdString(object.getUTF8Value());
    } else if (object.isArray()) {
        value.kind = PdfValue::Kind::Array;
        for (QPDFObjectHandle& item : object.getArrayAsVector())
            value.items.push_back(value_of(item, depth + 1));
    } else if (object.isDictionary() || object.isStream()) {
        value.kind = object.isStream() ? PdfValue::Kind::Stream : PdfValue::Kind::Dictionary;
        QPDFObjectHandle dictionary = object.isStream() ? object.getDict() : object;
        for (auto& [key, item] : dictionary.getDictAsMap()) {
            if (item.isNull()) continue;  // an entry whose value is null is no entry
            value.keys.push_back(bytes_of(key).mid(1));
            value.items.push_back(value_of(item, depth + 1));
        }
    }
    return value;
}

// A new `File` (a QpdfFile) with the PDF at `path` open in it, read from memory when `whole`; null, with
// qpdf's words in `error`, when it cannot be read.
template <typename File>
File* opened(const QString& path, bool whole, QString* error) {
    auto file = std::make_unique<File>();
    try {
        file->open(path, whole);
        return file.release();
    } catch (const std::exception& e) {
        if (error) *error = qpdf_words(e);
    }
    return nullptr;
}

ObjectFile* open(const QString& path, QString* error) {
    return opened<ObjectFile>(path, false, error);
}

ObjectFile* open_whole(const QString& path, QString* error) {
    return opened<ObjectFile>(path, true, error);
}

void close(ObjectFile* file) {
    delete file;
}

PdfValue trailer(ObjectFile* file) {
    try {
        return value_of(file->pdf.getTrailer(), 0);
    } catch (const std::exception&) {
        return {};
    }
}

PdfValue object(ObjectFile* file, int number, int generation) {
    if (number <= 0 || generation < 0) return {};
    try {
        return value_of(file->pdf.getObjectByID(number, generation), 0);
    } catch (const std::exception&) {
        return {};
    }
}

QByteArray stream_data(ObjectFile* file, int number, int generation, bool* decoded) {
    *decoded = false;
    if (number <= 0 || generation < 0) return {};
    try {
        QPDFObjectHandle stream = file->pdf.getObjectByID(number, generation);
        if (!stream.isStream()) return {};
        // Throws when a filter is left that the generalized level does not undo.
        const std::shared_ptr<Buffer> data = stream.getStreamData(qpdf_dl_generalized);
        *decoded = true;
        return QByteArray(reinterpret_cast<const char*>(data->getBuffer()), qsizetype(data->getSize()));
    } catch (const std::exception&) {
        return {};
    }
}

QByteArray json_entries(ObjectFile* file, const std::vector<std::pair<int, int>>& ids, bool with_data) {
    JSON entries = JSON::makeDictionary();
    for (const auto& [number, generation] : ids) {
        if (number < 0 || generation < 0) continue;
        try {
            QPDFObjectHandle object =
                number == 0 ? file->pdf.getTrailer() : file->pdf.getObjectByID(number, generation);
            if (object.isNull()) continue;
            JSON entry = JSON::makeDictionary();
            if (object.isStream())
                entry.addDictionaryMember(
                    "stream", object.getStreamJSON(2, with_data ? qpdf_sj_inline : qpdf_sj_none, qpdf_dl_none,
                                                   nullptr, std::string()));
            else
                entry.addDictionaryMember("value", object.getJSON(2, true));
            entries.addDictionaryMember(
                number == 0 ? std::string("trailer")
                            : "obj:" + std::to_string(number) + " " + std::to_string(generation) + " R",
                entry);
        } catch (const std::exception&) {
            continue;
        }
    }
    return bytes_of(entries.unparse());
}

QByteArray json_header(ObjectFile* file) {
    try {
        JSON header = JSON::makeDictionary();
        header.addDictionaryMember("jsonversion", JSON::makeInt(2));
        header.addDictionaryMember("pdfversion", JSON::makeString(file->pdf.getPDFVersion()));
        header.addDictionaryMember("pushedinheritedpageresources", JSON::makeBool(false));
        header.addDictionaryMember("calledgetallpages", JSON::makeBool(false));
        // The highest number the cross-reference data gives; qpdf's own count reads every object first.
        int highest = 0;
        for (const auto& [id, entry] : file->pdf.getXRefTable()) highest = std::max(highest, id.getObj());
        header.addDictionaryMember("maxobjectid", JSON::makeInt(highest));
        return bytes_of(header.unparse());
    } catch (const std::exception&) {
        return {};
    }
}

// How the objects of two files numbered alike are compared: as qpdf writes them out, part by part (building
// the text of each, unparse, took a signed book's save a tenth of a second).
class Likeness {
public:
    // With `rounding`, two numbers are alike also when they differ no more than the engine's writing of a
    // number it read changes it (it keeps numbers as single-precision floats: 43.0920029 comes back as
    // 43.092003), whether written as an integer or not; else only the same number as written is.
    explicit Likeness(bool rounding) : rounding_(rounding) {}

    // Whether `other` holds object `object` alike.
    bool held(QPDFObjectHandle object, QPDF& other) const {
        if (!object.isIndirect()) return false;
        QPDFObjectHandle theirs = other.getObjectByID(object.getObjectID(), object.getGeneration());
        if (theirs.isNull() || object.isStream() != theirs.isStream()) return false;
        return object.isStream() ? streams(object, theirs) : values(object, theirs, 0);
    }

private:
    // Deeper than this, two values are not taken as alike (no file nests its parts so deep).
    static constexpr int kDeepestPart = 64;

    // The direct values `a` and `b`: the same kind, the same number, the same bytes of a string, the same
    // items, the same entries of a dictionary.
    bool values(QPDFObjectHandle a, QPDFObjectHandle b, int depth) const {
        if (depth > kDeepestPart) return false;
        if (rounding_ && a.isNumber() && b.isNumber()) {
            const double x = a.getNumericValue(), y = b.getNumericValue();
            return std::abs(x - y) <= kEngineRounding * std::max({std::abs(x), std::abs(y), 1.0});
        }
        const qpdf_object_type_e type = a.getTypeCode();
        if (type != b.getTypeCode()) return false;
        switch (type) {
            case ::ot_null:
                return true;
            case ::ot_boolean:
                return a.getBoolValue() == b.getBoolValue();
            case ::ot_integer:
                return a.getIntValue() == b.getIntValue();
            case ::ot_real:
                return a.getRealValue() == b.getRealValue();
            case ::ot_name:
                return a.getName() == b.getName();
            case ::ot_string:
                return a.getStringValue() == b.getStringValue();
            case ::ot_array: {
                const int count = a.getArrayNItems();
                if (count != b.getArrayNItems()) return false;
                for (int i = 0; i < count; ++i)
                    if (!parts(a.getArrayItem(i), b.getArrayItem(i), depth + 1)) return false;
                return true;
            }
            case ::ot_dictionary:
                return entries(a.getDictAsMap(), b.getDictAsMap(), depth);
            default:
                return false;
        }
    }

    // `a` and `b` as parts of objects: a reference is alike only to the same reference.
    bool parts(QPDFObjectHandle a, QPDFObjectHandle b, int depth) const {
        if (a.isIndirect() || b.isIndirect())
            return a.isIndirect() && b.isIndirect() && a.getObjGen() == b.getObjGen();
        return values(a, b, depth);
    }

    // The entries of two dictionaries, an entry whose value is null written as none. Both are in the order of
    // their keys and walked side by side (qpdf's walk of a dictionary by its items looks each key up again,
    // ten times slower).
    bool entries(const std::map<std::string, QPDFObjectHandle>& ours,
                 const std::map<std::string, QPDFObjectHandle>& theirs, int depth) const {
        auto one = ours.begin(), other = theirs.begin();
        while (true) {
            while (one != ours.end() && one->second.isDirectNull()) ++one;
            while (other != theirs.end() && other->second.isDirectNull()) ++other;
            if (one == ours.end() || other == theirs.end()) return one == ours.end() && other == theirs.end();
            if (one->first != other->first || !parts(one->second, other->second, depth + 1)) return false;
            ++one;
            ++other;
        }
    }

    // The same data as stored (decrypted) and the same dictionary but for its /Length, which each writer
    // gives its own way (a number or a reference). With `rounding_`, also the same data once decoded and the
    // same dictionary but for how it is stored (/Filter, /DecodeParms): the engine compresses again what it
    // draws anew, an empty appearance of a signature's field among them.
    bool streams(QPDFObjectHandle a, QPDFObjectHandle b) const {
        if (dictionaries(a, b, {"/Length"}) && same_data(a.getRawStreamData(), b.getRawStreamData()))
            return true;
        if (!rounding_ || !dictionaries(a, b, {"/Length", "/Filter", "/DecodeParms"})) return false;
        return same_data(a.getStreamData(qpdf_dl_generalized), b.getStreamData(qpdf_dl_generalized));
    }
    bool dictionaries(QPDFObjectHandle a, QPDFObjectHandle b, std::initializer_list<const char*> but) const {
        std::map<std::string, QPDFObjectHandle> ours = a.getDict().getDictAsMap(),
                                                theirs = b.getDict().getDictAsMap();
        for (const char* key : but) {
            ours.erase(key);
            theirs.erase(key);
        }
        return entries(ours, theirs, 0);
    }
    static bool same_data(const std::shared_ptr<Buffer>& ours, const std::shared_ptr<Buffer>& theirs) {
        return ours->getSize() == theirs->getSize() &&
               std::equal(ours->getBuffer(), ours->getBuffer() + ours->getSize(), theirs->getBuffer());
    }

    bool rounding_;
};

std::vector<std::pair<int, int>> annotated_objects(ObjectFile* file,
                                                   const std::vector<std::pair<int, int>>& unlike) {
    std::vector<std::pair<int, int>> found;
    std::set<std::pair<int, int>> seen;
    const std::set<std::pair<int, int>> differing(unlike.begin(), unlike.end());
    const auto take = [&](QPDFObjectHandle object) {
        if (!object.isIndirect()) return;
        const std::pair<int, int> id{object.getObjectID(), object.getGeneration()};
        if (seen.insert(id).second) found.push_back(id);
    };
    // A part written inside its holder differs with the holder, which is looked at on its own.
    const auto alike = [&](QPDFObjectHandle object) {
        return object.isIndirect() && !differing.count({object.getObjectID(), object.getGeneration()});
    };
    try {
        // The page tree is walked by hand: qpdf's own list of pages mends the tree it reads, and the
        // clean-up must see the objects as written.
        std::vector<QPDFObjectHandle> nodes{file->pdf.getRoot().getKey("/Pages")};
        std::set<std::pair<int, int>> walked;
        while (!nodes.empty()) {
            QPDFObjectHandle node = nodes.back();
            nodes.pop_back();
            if (!node.isDictionary()) continue;
            if (node.isIndirect() && !walked.insert({node.getObjectID(), node.getGeneration()}).second)
                continue;
            QPDFObjectHandle kids = node.getKey("/Kids");
            if (kids.isArray()) {
                for (QPDFObjectHandle& kid : kids.getArrayAsVector()) nodes.push_back(kid);
                continue;
            }
            // A page or list the engine wrote as the file holds it has nothing to settle; its annotations
            // are looked at all the same.
            if (!alike(node)) take(node);
            QPDFObjectHandle annots = node.getKey("/Annots");
            if (!alike(annots)) take(annots);
            if (!annots.isArray()) continue;
            for (QPDFObjectHandle& annot : annots.getArrayAsVector()) {
                if (alike(annot)) continue;
                take(annot);
                if (annot.isDictionary()) take(annot.getKey("/Popup"));
            }
        }
    } catch (const std::exception&) {
        return {};
    }
    return found;
}

std::vector<std::pair<int, int>> unlike_objects(ObjectFile* file, const std::vector<std::pair<int, int>>& ids,
                                                ObjectFile* other, bool rounding) {
    if (!other) return ids;
    const Likeness likeness(rounding);
    std::vector<std::pair<int, int>> unlike;
    for (const auto& [number, generation] : ids) {
        bool alike = false;
        try {
            alike = likeness.held(file->pdf.getObjectByID(number, generation), other->pdf);
        } catch (const std::exception&) {
            alike = false;
        }
        if (!alike) unlike.emplace_back(number, generation);
    }
    return unlike;
}

QString write_updated(const QString& input, const QString& update, const QString& output) {
    QString words;
    try {
        // What qpdf's --update-from-json does, on the copy read whole from memory.
        const std::unique_ptr<ObjectFile> file(opened<ObjectFile>(input, true, &words));
        if (!file) return QStringLiteral("qpdf failed: ") + words;
        file->pdf.updateFromJSON(QFile::encodeName(update).toStdString());
        // The writer keeps the name it is given, not a copy of it.
        const QByteArray output_name = QFile::encodeName(output);
        QPDFWriter writer(file->pdf, output_name.constData());
        writer.write();
        if (!file->pdf.anyWarnings()) return {};
        words = QString::fromStdString(file->pdf.getWarnings().front().getMessageDetail());
    } catch (const std::exception& e) {
        words = qpdf_words(e);
    }
    return QStringLiteral("qpdf failed: ") + (words.isEmpty() ? QStringLiteral("no output") : words);
}

std::vector<PlainObject> plain_offsets(ObjectFile* file) {
    std::vector<PlainObject> found;
    try {
        for (const auto& [id, entry] : file->pdf.getXRefTable())
            if (entry.getType() == 1) found.push_back({id.getObj(), id.getGen(), qint64(entry.getOffset())});
    } catch (const std::exception&) {
        return {};
    }
    return found;
}

// Thrown from the writer's progress to stop a writing that was given up.
struct GivenUp {};

// Runs qpdf's own job (what the qpdf program runs for its command line) as `configure` sets it up, its words
// kept out of the process's output: why it wrote nothing usable, in its words, or an empty string. A warning
// counts unless `warnings_allowed`; `warned`, when given, tells whether there was one.
QString run_job(const std::function<void(QPDFJob::Config&)>& configure, bool warnings_allowed,
                const std::function<bool()>& given_up = {}, bool* warned = nullptr) {
    std::ostringstream said;
    try {
        QPDFJob job;
        const std::shared_ptr<QPDFLogger> logger = QPDFLogger::create();
        logger->setOutputStreams(&said, &said);
        job.setLogger(logger);
        const auto config = job.config();
        configure(*config);
        if (given_up) {
            // The writer tells its progress object after object: where a writing nobody waits for stops.
            config->progress();
            job.registerProgressReporter([&given_up](int) {
                if (given_up()) throw GivenUp();
            });
        }
        config->checkConfiguration();
        job.run();
        if (warned) *warned = job.hasWarnings();
        if (job.getExitCode() != QPDFJob::EXIT_ERROR && (warnings_allowed || !job.hasWarnings())) return {};
    } catch (const GivenUp&) {
        return QStringLiteral("given up");
    } catch (const std::exception& e) {
        said << e.what();
    }
    const QString words = QString::fromStdString(said.str()).trimmed().section(QLatin1Char('\n'), 0, 0);
    return words.isEmpty() ? QStringLiteral("no output") : words;
}

std::string local_name(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

PageSource* open_pages(const QString& input, QString* error) {
    return opened<PageSource>(input, true, error);
}

void close_pages(PageSource* source) {
    delete source;
}

// Whether pages of `pdf` share their resources: a node of the page tree above the pages holds resources, or
// two pages or forms hold the same resource dictionary or the same dictionary of XObjects. The qpdf program
// then cuts each page's resources to those the page uses before it copies the page, and so do the copies
// here. A node or form met again is not walked again.
bool shares_resources(QPDF& pdf) {
    std::set<QPDFObjGen> walked, held;
    std::deque<QPDFObjectHandle> nodes{pdf.getRoot().getKey("/Pages")};
    while (!nodes.empty()) {
        QPDFObjectHandle node = nodes.front();
        nodes.pop_front();
        if (!walked.insert(node.getObjGen()).second) continue;
        QPDFObjectHandle entries = node.isStream() ? node.getDict() : node;
        QPDFObjectHandle kids = entries.getKey("/Kids");
        if (kids.isArray()) {
            if (entries.hasKey("/Resources")) return true;
            for (QPDFObjectHandle& kid : kids.getArrayAsVector()) nodes.push_back(kid);
            continue;
        }
        QPDFObjectHandle resources = entries.getKey("/Resources");
        if (resources.isIndirect() && !held.insert(resources.getObjGen()).second) return true;
        if (!resources.isDictionary()) continue;
        QPDFObjectHandle xobjects = resources.getKey("/XObject");
        if (xobjects.isIndirect() && !held.insert(xobjects.getObjGen()).second) return true;
        if (!xobjects.isDictionary()) continue;
        for (auto& [name, xobject] : xobjects.getDictAsMap())
            if (xobject.isFormXObject()) nodes.push_back(xobject);
    }
    return false;
}

// The copy's form keeps the fields of the widgets its pages brought (`fields`) and no other; a form left
// without fields goes.
void keep_copied_fields(QPDF& copy, QPDFAcroFormDocumentHelper& form, const std::set<QPDFObjGen>& fields) {
    if (!form.hasAcroForm()) return;
    QPDFObjectHandle acroform = copy.getRoot().getKey("/AcroForm");
    QPDFObjectHandle listed = acroform.getKey("/Fields");
    if (!listed.isArray()) return;
    QPDFObjectHandle kept = QPDFObjectHandle::newArray();
    if (listed.isIndirect()) kept = copy.makeIndirectObject(kept);
    for (QPDFObjectHandle& field : listed.getArrayAsVector())
        if (fields.count(field.getObjGen())) kept.appendItem(field);
    if (kept.getArrayNItems() > 0)
        acroform.replaceKey("/Fields", kept);
    else
        copy.getRoot().removeKey("/AcroForm");
}

// The copy's form keeps the file form's own defaults: the default appearance and alignment, and whether other
// readers must make the fields' appearances. The library writes the first two into each copied field (where
// they draw the same) and leaves them out of the form; the form of a copy must read as the file's did. A
// signature's flags do not come along: a copied signature no longer signs the bytes it names.
void keep_form_defaults(QPDF& copy, QPDF& source) {
    QPDFObjectHandle form = copy.getRoot().getKey("/AcroForm");
    QPDFObjectHandle original = source.getRoot().getKey("/AcroForm");
    if (!form.isDictionary() || !original.isDictionary()) return;
    for (const char* key : {"/DA", "/Q", "/NeedAppearances"}) {
        if (form.hasKey(key) || !original.hasKey(key)) continue;
        QPDFObjectHandle value = original.getKey(key);
        // A direct value of the file is still the file's: the copy gets one of its own, read from its text.
        if (value.isIndirect())
            form.replaceKey(key, copy.copyForeignObject(value));
        else if (value.isScalar())
            form.replaceKey(key, QPDFObjectHandle::parse(value.unparseBinary()));
    }
}

// Learns what the copies of `source`'s pages need to know of it, at its first copy.
void learn_pages(PageSource* source) {
    if (source->form) return;
    source->pages = QPDFPageDocumentHelper(source->pdf).getAllPages();
    source->prune = shares_resources(source->pdf);
    source->form.emplace(source->pdf);
    source->labels.emplace(source->pdf);
}

QString copy_pages(const std::vector<PagesOf>& parts, const QString& output, int* page_count) {
    try {
        std::vector<std::pair<PageSource*, std::vector<int>>> wanted;
        size_t count = 0;
        for (const PagesOf& part : parts) {
            learn_pages(part.source);
            std::vector<int> pages = part.pages;
            if (part.every_page)
                for (int page = 0; page < int(part.source->pages.size()); ++page) pages.push_back(page);
            for (int page : pages)
                if (page < 0 || size_t(page) >= part.source->pages.size())
                    return QStringLiteral("no such page");
            count += pages.size();
            wanted.emplace_back(part.source, std::move(pages));
        }
        if (count == 0) return QStringLiteral("no pages");
        QPDF copy;
        copy.setSuppressWarnings(true);
        copy.emptyPDF();
        QPDFPageDocumentHelper copy_pages(copy);
        QPDFAcroFormDocumentHelper copy_form(copy);
        std::set<QPDFObjGen> fields;
        std::vector<QPDFObjectHandle> labels;
        const bool labelled = std::any_of(wanted.begin(), wanted.end(), [](const auto& part) {
            return part.first->labels->hasPageLabels();
        });
        PDFVersion version;
        long long at = 0;
        for (auto& [source, pages] : wanted) {
            std::set<QPDFObjGen> taken;
            PDFVersion its = source->pdf.getVersionAsPDFVersion();
            if (version < its) version = its;
            for (const int number : pages) {
                QPDFPageObjectHelper page = source->pages[size_t(number)];
                // Beside pages with labels, the pages of a file without them keep the numbers they had there.
                if (source->labels->hasPageLabels()) {
                    source->labels->getLabelsForPageRange(number, number, at, labels);
                } else if (labelled) {
                    labels.push_back(QPDFObjectHandle::newInteger(at));
                    labels.push_back(
                        QPDFObjectHandle::parse("<< /S /D /St " + std::to_string(number + 1) + " >>"));
                }
                ++at;
                // A page taken again is a page of its own, its contents and resources shared with the first.
                if (!taken.insert(page.getObjectHandle().getObjGen()).second)
                    page = page.shallowCopyPage();
                else if (source->prune)
                    page.removeUnreferencedResources();
                copy_pages.addPage(page, false);
                if (!source->form->hasAcroForm()) continue;
                // The fields of the page's widgets come along (a repeated page's renamed). A form the library
                // cannot follow leaves the widgets as they were copied, as the qpdf program leaves them.
                try {
                    copy_form.fixCopiedAnnotations(copy.copyForeignObject(page.getObjectHandle()),
                                                   page.getObjectHandle(), *source->form, &fields);
                } catch (const std::exception&) {
                }
            }
        }
        if (labelled) {
            QPDFObjectHandle page_labels = QPDFObjectHandle::newDictionary();
            page_labels.replaceKey("/Nums", QPDFObjectHandle::newArray(labels));
            copy.getRoot().replaceKey("/PageLabels", page_labels);
        }
        keep_copied_fields(copy, copy_form, fields);
        for (auto& [source, pages] : wanted)
            if (source->form->hasAcroForm()) {
                keep_form_defaults(copy, source->pdf);
                break;
            }
        // The writer keeps the name it is given, not a copy of it.
        const QByteArray name = QFile::encodeName(output);
        QPDFWriter writer(copy, name.constData());
        writer.setObjectStreamMode(qpdf_o_disable);
        writer.setMinimumPDFVersion(version);
        writer.write();
        if (page_count) *page_count = int(count);
        return {};
    } catch (const std::exception& e) {
        const QString words = QString::fromLocal8Bit(e.what()).trimmed().section(QLatin1Char('\n'), 0, 0);
        return words.isEmpty() ? QStringLiteral("no output") : words;
    }
}

QString write_repaired(const QString& input, const QString& output, const std::function<bool()>& given_up,
                       bool* mended) {
    return run_job(
        [&](QPDFJob::Config& config) {
            config.inputFile(local_name(input))->decrypt()->outputFile(local_name(output));
        },
        true, given_up, mended);
}

QString write_qdf(const QString& input, const QString& output) {
    return run_job(
        [&](QPDFJob::Config& config) {
            config.inputFile(local_name(input))->qdf()->objectStreams("disable")->outputFile(local_name(output));
        },
        false);
}

const ObjectReader kReader{&open,           &open_whole,    &close,       &trailer,           &object,
                           &stream_data,    &json_entries,  &json_header, &annotated_objects, &unlike_objects,
                           &write_updated,  &plain_offsets, &open_pages,  &copy_pages,        &close_pages,
                           &write_repaired, &write_qdf};

}  // namespace

}  // namespace pelmar::detail

extern "C" __attribute__((visibility("default"))) const pelmar::detail::ObjectReader* pelmar_object_reader() {
    return &pelmar::detail::kReader;
}
