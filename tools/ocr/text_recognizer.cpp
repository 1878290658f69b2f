/*
 * Reads text and word boxes from images through Tesseract's C interface, which is bound at run
 * time instead of linked. load() checks that the language files are present, binds the library and
 * starts an engine; recognise() then hands that engine one image, copies the results into Qt types
 * and clears the engine for the next image. The table of entry points is shared by the whole
 * process, while each TextRecognizer owns its engine. A load() must have succeeded before
 * recognise() can return text.
 */
#include "tools/ocr/text_recognizer.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>

#include <dlfcn.h>
#include <tesseract/capi.h>

#include <mutex>

namespace pelmar {

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("TextRecognizer", text);
}

struct LanguageRow {
    const char* code;
    const char* language;
    const char* name;
};

// The middle column is the base name of the language's data file and cannot be derived from the
// code: "zh" needs "chi_sim". The last column is the source text that tr() translates when the
// name is shown.
constexpr LanguageRow kLanguages[] = {
    {"en", "eng", "English"},   {"ta", "tam", "Tamil"},     {"hi", "hin", "Hindi"},      {"te", "tel", "Telugu"},
    {"ml", "mal", "Malayalam"}, {"kn", "kan", "Kannada"},   {"bn", "ben", "Bengali"},    {"ar", "ara", "Arabic"},
    {"zh", "chi_sim", "Chinese"}, {"ja", "jpn", "Japanese"}, {"ko", "kor", "Korean"},    {"ru", "rus", "Russian"},
    {"de", "deu", "German"},    {"fr", "fra", "French"},    {"es", "spa", "Spanish"},
};

// Where the recogniser looks for its language files: TESSDATA_PREFIX when set, else Debian's folder.
QString data_folder() {
    const QByteArray prefix = qgetenv("TESSDATA_PREFIX");
    // A variable that is set but empty falls through to the default folder.
    if (!prefix.isEmpty()) return QString::fromLocal8Bit(prefix);
    return QStringLiteral("/usr/share/tesseract-ocr/5/tessdata");
}

// The library calls this while it recognises, passing the pointer given to
// TessMonitorSetCancelThis; true asks it to stop. The flag is atomic because another thread may
// set it meanwhile.
bool cancel_requested(void* flag, int) {
    return static_cast<const std::atomic_bool*>(flag)->load();
}

// The recognition library's C entry points, bound when text is first recognised: the library and its image
// and network dependencies are many shared objects that the program would otherwise map at every start.
struct Tesseract {
// decltype takes each pointer's type from capi.h without using the function, so signatures follow
// the header and no link to the library is needed.
#define PELMAR_TESS_ENTRY(name) decltype(&::name) name = nullptr;
    // Each entry also needs its line in the bind list of tesseract_library(); without it the
    // pointer stays null and the first call through it crashes.
    PELMAR_TESS_ENTRY(TessBaseAPICreate)
    PELMAR_TESS_ENTRY(TessBaseAPIDelete)
    PELMAR_TESS_ENTRY(TessBaseAPIEnd)
    PELMAR_TESS_ENTRY(TessBaseAPIInit2)
    PELMAR_TESS_ENTRY(TessBaseAPISetPageSegMode)
    PELMAR_TESS_ENTRY(TessBaseAPISetImage)
    PELMAR_TESS_ENTRY(TessBaseAPISetSourceResolution)
    PELMAR_TESS_ENTRY(TessBaseAPIRecognize)
    PELMAR_TESS_ENTRY(TessBaseAPIClear)
    PELMAR_TESS_ENTRY(TessBaseAPIGetUTF8Text)
    PELMAR_TESS_ENTRY(TessBaseAPIGetIterator)
    PELMAR_TESS_ENTRY(TessDeleteText)
    PELMAR_TESS_ENTRY(TessMonitorCreate)
    PELMAR_TESS_ENTRY(TessMonitorDelete)
    PELMAR_TESS_ENTRY(TessMonitorSetCancelFunc)
    PELMAR_TESS_ENTRY(TessMonitorSetCancelThis)
    PELMAR_TESS_ENTRY(TessResultIteratorDelete)
    PELMAR_TESS_ENTRY(TessResultIteratorNext)
    PELMAR_TESS_ENTRY(TessResultIteratorGetUTF8Text)
    PELMAR_TESS_ENTRY(TessResultIteratorConfidence)
    PELMAR_TESS_ENTRY(TessResultIteratorGetPageIterator)
    PELMAR_TESS_ENTRY(TessPageIteratorBoundingBox)
#undef PELMAR_TESS_ENTRY
    // The recogniser parallelises its network with OpenMP, asking for a fixed team of threads whatever the
    // thread count is set to; on a busy machine the team's threads spin at every step while they wait for each
    // other, and they stay behind after the work. With no active parallel level allowed on the calling thread
    // (the worker that recognises) every such region runs on that thread alone.
    void (*omp_set_max_active_levels)(int) = nullptr;
    QString error;  // why the library is not usable; empty when it is
};

// Keeps only the first missing name in `error`; later lookups still run but do not overwrite it.
template <class Entry>
bool bind(void* library, const char* name, Entry& entry, QString& error) {
    entry = reinterpret_cast<Entry>(dlsym(library, name));
    if (!entry && error.isEmpty()) error = QString::fromLatin1(name);
    return entry != nullptr;
}

// Loaded once per process and kept (never unloaded: its threads and caches live as long as the program).
const Tesseract& tesseract_library() {
    static Tesseract lib;
    static std::once_flag once;
    // Threads arriving together wait here until the table is filled. A failure is kept too: the
    // lambda returns normally, so loading is not tried again in this process.
    std::call_once(once, [] {
        // RTLD_NOW makes an unresolved function show up here as a null handle instead of at some
        // later call; RTLD_LOCAL keeps the library's symbols out of the lookup of objects loaded
        // afterwards.
        void* library = dlopen("libtesseract.so.5", RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            lib.error = QString::fromLocal8Bit(dlerror());
            return;
        }
        QString missing;
// The name serves both as the symbol string and as the member to fill. dlsym also searches the
// library's dependencies, which is how the OpenMP function can be found through this handle.
#define PELMAR_TESS_BIND(name) bind(library, #name, lib.name, missing);
        PELMAR_TESS_BIND(TessBaseAPICreate)
        PELMAR_TESS_BIND(TessBaseAPIDelete)
        PELMAR_TESS_BIND(TessBaseAPIEnd)
        PELMAR_TESS_BIND(TessBaseAPIInit2)
        PELMAR_TESS_BIND(TessBaseAPISetPageSegMode)
        PELMAR_TESS_BIND(TessBaseAPISetImage)
        PELMAR_TESS_BIND(TessBaseAPISetSourceResolution)
        PELMAR_TESS_BIND(TessBaseAPIRecognize)
        PELMAR_TESS_BIND(TessBaseAPIClear)
        PELMAR_TESS_BIND(TessBaseAPIGetUTF8Text)
        PELMAR_TESS_BIND(TessBaseAPIGetIterator)
        PELMAR_TESS_BIND(TessDeleteText)
        PELMAR_TESS_BIND(TessMonitorCreate)
        PELMAR_TESS_BIND(TessMonitorDelete)
        PELMAR_TESS_BIND(TessMonitorSetCancelFunc)
        PELMAR_TESS_BIND(TessMonitorSetCancelThis)
        PELMAR_TESS_BIND(TessResultIteratorDelete)
        PELMAR_TESS_BIND(TessResultIteratorNext)
        PELMAR_TESS_BIND(TessResultIteratorGetUTF8Text)
        PELMAR_TESS_BIND(TessResultIteratorConfidence)
        PELMAR_TESS_BIND(TessResultIteratorGetPageIterator)
        PELMAR_TESS_BIND(TessPageIteratorBoundingBox)
        PELMAR_TESS_BIND(omp_set_max_active_levels)
#undef PELMAR_TESS_BIND
        if (!missing.isEmpty()) lib.error = QStringLiteral("libtesseract.so.5 has no %1").arg(missing);
    });
    return lib;
}

// Frees text the library allocated.
struct TextDeleter {
    // The library allocated the text, so it must free it; plain delete could use a different
    // allocator. unique_ptr skips the call for null.
    void operator()(char* text) const { tesseract_library().TessDeleteText(text); }
};
using LibraryText = std::unique_ptr<char, TextDeleter>;

}  // namespace

QStringList installed_recognition_languages() {
    QStringList languages;
    const QDir folder(data_folder());
    for (const QString& file : folder.entryList({QStringLiteral("*.traineddata")}, QDir::Files, QDir::Name)) {
        // Drops the 12 characters of the suffix: "chi_sim.traineddata" becomes "chi_sim".
        const QString language = file.chopped(int(qstrlen(".traineddata")));
        // These two hold orientation and script detection and equation data, not a language to
        // read.
        if (language != QLatin1String("osd") && language != QLatin1String("equ")) languages.append(language);
    }
    return languages;
}

// The match is exact and case-sensitive, so "EN" comes back unchanged.
QString recognition_language_for(const QString& code) {
    for (const LanguageRow& row : kLanguages) {
        if (code == QLatin1String(row.code)) return QLatin1String(row.language);
    }
    return code;
}

// A joined name such as "eng+deu" matches no row and is returned as it stands.
QString recognition_language_name(const QString& language) {
    for (const LanguageRow& row : kLanguages) {
        if (language == QLatin1String(row.language)) return tr(row.name);
    }
    return language;
}

// Runs only for a non-null engine, which load() can create only once the library is bound, so the
// entry points are set.
void TextRecognizer::ApiDeleter::operator()(tesseract::TessBaseAPI* api) const {
    const Tesseract& lib = tesseract_library();
    lib.TessBaseAPIEnd(api);
    lib.TessBaseAPIDelete(api);
}

TextRecognizer::TextRecognizer() = default;

TextRecognizer::~TextRecognizer() = default;

bool TextRecognizer::load(const QString& language) {
    const QStringList installed = installed_recognition_languages();
    // Checks "eng+deu" part by part so the error names the language that is missing, and does so
    // before the library is loaded.
    for (const QString& part : language.split(QLatin1Char('+'), Qt::SkipEmptyParts)) {
        if (!installed.contains(part)) {
            error_ = tr("Text recognition for %1 is not installed").arg(recognition_language_name(part));
            return false;
        }
    }
    const Tesseract& lib = tesseract_library();
    if (!lib.error.isEmpty()) {
        error_ = tr("Text recognition is not available: %1").arg(lib.error);
        return false;
    }
    lib.omp_set_max_active_levels(0);
    api_.reset(lib.TessBaseAPICreate());
    const QByteArray folder = data_folder().toLocal8Bit();
    if (lib.TessBaseAPIInit2(api_.get(), folder.constData(), language.toUtf8().constData(),
                             tesseract::OEM_LSTM_ONLY) != 0) {
        // Drops the engine that failed to start, so recognise() finds api_ null and reports
        // error_.
        api_.reset();
        error_ = tr("Text recognition for %1 could not be loaded").arg(recognition_language_name(language));
        return false;
    }
    // Finds the blocks and lines by itself but does not detect orientation, so pages should arrive
    // upright.
    lib.TessBaseAPISetPageSegMode(api_.get(), tesseract::PSM_AUTO);
    return true;
}

// Ends in one of three ways: not ok with an error, ok with `cancelled` set and no text, or ok with
// the results. A blank page is a success with no words.
RecognitionOutcome TextRecognizer::recognise(const QImage& source, int dpi, const std::atomic_bool* cancel) {
    RecognitionOutcome outcome;
    if (!api_) {
        outcome.error = error_.isEmpty() ? tr("No recognition language loaded") : error_;
        return outcome;
    }
    if (source.isNull()) {
        outcome.error = tr("The image is empty or could not be read");
        return outcome;
    }
    const Tesseract& lib = tesseract_library();
    // Set again because it applies to the calling thread, which need not be the one that ran
    // load().
    lib.omp_set_max_active_levels(0);
    // One byte per pixel, matching the 1 passed below. QImage pads rows to a multiple of 4 bytes,
    // so a 10 pixel wide image has 12 bytes per line; passing the width as the stride would skew
    // it.
    const QImage image = source.convertToFormat(QImage::Format_Grayscale8);
    lib.TessBaseAPISetImage(api_.get(), image.constBits(), image.width(), image.height(), 1,
                            int(image.bytesPerLine()));
    // Applies to the image just set, so it must come after TessBaseAPISetImage.
    lib.TessBaseAPISetSourceResolution(api_.get(), dpi);
    const std::unique_ptr<ETEXT_DESC, void (*)(ETEXT_DESC*)> monitor(lib.TessMonitorCreate(),
                                                                     lib.TessMonitorDelete);
    if (cancel) {
        // The flag must outlive the recognition. The cast only satisfies the library's void*
        // parameter; cancel_requested just reads through it.
        lib.TessMonitorSetCancelFunc(monitor.get(), &cancel_requested);
        lib.TessMonitorSetCancelThis(monitor.get(), const_cast<std::atomic_bool*>(cancel));
    }
    const int failed = lib.TessBaseAPIRecognize(api_.get(), monitor.get());
    // Tested before `failed`, so a stopped run is not reported as an error. A flag set just as
    // recognition finishes also discards the result.
    if (cancel && cancel->load()) {
        outcome.cancelled = true;
        outcome.ok = true;
        // Frees the image and its results but keeps the language loaded, so the engine can take
        // the next image.
        lib.TessBaseAPIClear(api_.get());
        return outcome;
    }
    if (failed != 0) {
        outcome.error = tr("The text could not be recognised");
        lib.TessBaseAPIClear(api_.get());
        return outcome;
    }
    const LibraryText all(lib.TessBaseAPIGetUTF8Text(api_.get()));
    outcome.text = all ? QString::fromUtf8(all.get()) : QString();
    // Walks results held by the engine, so the words must be copied out before TessBaseAPIClear
    // below.
    const std::unique_ptr<TessResultIterator, void (*)(TessResultIterator*)> it(
        lib.TessBaseAPIGetIterator(api_.get()), lib.TessResultIteratorDelete);
    if (it) {
        do {
            const LibraryText word(lib.TessResultIteratorGetUTF8Text(it.get(), tesseract::RIL_WORD));
            // In a do-while, continue jumps to the condition, so the iterator still moves to the
            // next word.
            if (!word) continue;
            const QString text = QString::fromUtf8(word.get()).trimmed();
            int left = 0, top = 0, right = 0, bottom = 0;
            // Skips blank words and those without a box. The page iterator is a view of `it`, not
            // a new object, and must not be deleted separately.
            if (text.isEmpty() ||
                !lib.TessPageIteratorBoundingBox(lib.TessResultIteratorGetPageIterator(it.get()),
                                                 tesseract::RIL_WORD, &left, &top, &right, &bottom))
                continue;
            // The library's right and bottom lie one past the word, while QRect's corner points
            // are inclusive: left 10 and right 30 give pixels 10 to 29, a width of 20.
            outcome.words.append({text, QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)),
                                  lib.TessResultIteratorConfidence(it.get(), tesseract::RIL_WORD)});
        } while (lib.TessResultIteratorNext(it.get(), tesseract::RIL_WORD));
    }
    lib.TessBaseAPIClear(api_.get());
    outcome.ok = true;
    return outcome;
}

}  // namespace pelmar
