#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

namespace tesseract {
class TessBaseAPI;
}

namespace pelmar {

// One recognised word and its box in pixels of the image it was read from.
struct RecognisedWord {
    QString text;
    QRect box;
    float confidence = 0;  // 0..100
};

struct RecognitionOutcome {
    bool ok = false;
    QString error;
    bool cancelled = false;
    QList<RecognisedWord> words;
    QString text;  // the whole text, lines and paragraphs as recognised
};

// The recognition languages installed on this machine, as the recogniser names them ("eng", "deu").
QStringList installed_recognition_languages();
// The recogniser's name for a two-letter language code of the language commands ("en" -> "eng"); the code
// itself when it is not known.
QString recognition_language_for(const QString& code);
// The language's name for the user ("English").
QString recognition_language_name(const QString& language);

// Reads words from images with one language. The recognition library is loaded on the first load(), not when
// the program starts; when it cannot be loaded, load() fails and says why. Loading a language takes a moment, so one object serves a whole
// pass. Not thread-safe: one thread at a time; different objects may run in parallel.
class TextRecognizer {
public:
    TextRecognizer();
    ~TextRecognizer();
    TextRecognizer(const TextRecognizer&) = delete;
    TextRecognizer& operator=(const TextRecognizer&) = delete;

    // Loads `language` ("eng", or several joined by "+"); false with error() when it is not installed.
    bool load(const QString& language);
    QString error() const { return error_; }

    // Recognises `image` (taken to be at `dpi`). `cancel`, when given and set, stops the recognition early.
    RecognitionOutcome recognise(const QImage& image, int dpi, const std::atomic_bool* cancel = nullptr);

private:
    struct ApiDeleter {
        void operator()(tesseract::TessBaseAPI* api) const;
    };
    std::unique_ptr<tesseract::TessBaseAPI, ApiDeleter> api_;
    QString error_;
};

}  // namespace pelmar
