#include "tools/ocr/text_recognizer.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>

#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

// The recogniser parallelises its network with OpenMP, asking for a fixed team of threads whatever the thread
// count is set to; on a busy machine the team's threads spin at every step while they wait for each other, and
// they stay behind after the work. With no active parallel level allowed on the calling thread every such
// region runs on that thread alone, so recognition uses one processor and leaves no helper threads.
extern "C" void omp_set_max_active_levels(int levels);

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

constexpr LanguageRow kLanguages[] = {
    {"en", "eng", "English"},   {"ta", "tam", "Tamil"},     {"hi", "hin", "Hindi"},      {"te", "tel", "Telugu"},
    {"ml", "mal", "Malayalam"}, {"kn", "kan", "Kannada"},   {"bn", "ben", "Bengali"},    {"ar", "ara", "Arabic"},
    {"zh", "chi_sim", "Chinese"}, {"ja", "jpn", "Japanese"}, {"ko", "kor", "Korean"},    {"ru", "rus", "Russian"},
    {"de", "deu", "German"},    {"fr", "fra", "French"},    {"es", "spa", "Spanish"},
};

// Where the recogniser looks for its language files: TESSDATA_PREFIX when set, else Debian's folder.
QString data_folder() {
    const QByteArray prefix = qgetenv("TESSDATA_PREFIX");
    if (!prefix.isEmpty()) return QString::fromLocal8Bit(prefix);
    return QStringLiteral("/usr/share/tesseract-ocr/5/tessdata");
}

// Applies to parallel regions started from the calling thread (the worker that recognises).
void keep_recognition_on_this_thread() {
    omp_set_max_active_levels(0);
}

bool cancel_requested(void* flag, int) {
    return static_cast<const std::atomic_bool*>(flag)->load();
}

}  // namespace

QStringList installed_recognition_languages() {
    QStringList languages;
    const QDir folder(data_folder());
    for (const QString& file : folder.entryList({QStringLiteral("*.traineddata")}, QDir::Files, QDir::Name)) {
        const QString language = file.chopped(int(qstrlen(".traineddata")));
        if (language != QLatin1String("osd") && language != QLatin1String("equ")) languages.append(language);
    }
    return languages;
}

QString recognition_language_for(const QString& code) {
    for (const LanguageRow& row : kLanguages) {
        if (code == QLatin1String(row.code)) return QLatin1String(row.language);
    }
    return code;
}

QString recognition_language_name(const QString& language) {
    for (const LanguageRow& row : kLanguages) {
        if (language == QLatin1String(row.language)) return tr(row.name);
    }
    return language;
}

TextRecognizer::TextRecognizer() = default;

TextRecognizer::~TextRecognizer() {
    if (api_) api_->End();
}

bool TextRecognizer::load(const QString& language) {
    const QStringList installed = installed_recognition_languages();
    for (const QString& part : language.split(QLatin1Char('+'), Qt::SkipEmptyParts)) {
        if (!installed.contains(part)) {
            error_ = tr("Text recognition for %1 is not installed").arg(recognition_language_name(part));
            return false;
        }
    }
    keep_recognition_on_this_thread();
    api_ = std::make_unique<tesseract::TessBaseAPI>();
    const QByteArray folder = data_folder().toLocal8Bit();
    if (api_->Init(folder.constData(), language.toUtf8().constData(), tesseract::OEM_LSTM_ONLY) != 0) {
        api_.reset();
        error_ = tr("Text recognition for %1 could not be loaded").arg(recognition_language_name(language));
        return false;
    }
    api_->SetPageSegMode(tesseract::PSM_AUTO);
    return true;
}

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
    keep_recognition_on_this_thread();
    const QImage image = source.convertToFormat(QImage::Format_Grayscale8);
    api_->SetImage(image.constBits(), image.width(), image.height(), 1, int(image.bytesPerLine()));
    api_->SetSourceResolution(dpi);
    tesseract::ETEXT_DESC monitor;
    if (cancel) {
        monitor.cancel = &cancel_requested;
        monitor.cancel_this = const_cast<std::atomic_bool*>(cancel);
    }
    const int failed = api_->Recognize(&monitor);
    if (cancel && cancel->load()) {
        outcome.cancelled = true;
        outcome.ok = true;
        api_->Clear();
        return outcome;
    }
    if (failed != 0) {
        outcome.error = tr("The text could not be recognised");
        api_->Clear();
        return outcome;
    }
    std::unique_ptr<char[]> all(api_->GetUTF8Text());
    outcome.text = all ? QString::fromUtf8(all.get()) : QString();
    std::unique_ptr<tesseract::ResultIterator> it(api_->GetIterator());
    if (it) {
        do {
            std::unique_ptr<char[]> word(it->GetUTF8Text(tesseract::RIL_WORD));
            if (!word) continue;
            const QString text = QString::fromUtf8(word.get()).trimmed();
            int left = 0, top = 0, right = 0, bottom = 0;
            if (text.isEmpty() || !it->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom)) continue;
            outcome.words.append({text, QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)),
                                  it->Confidence(tesseract::RIL_WORD)});
        } while (it->Next(tesseract::RIL_WORD));
    }
    api_->Clear();
    outcome.ok = true;
    return outcome;
}

}  // namespace pelmar
