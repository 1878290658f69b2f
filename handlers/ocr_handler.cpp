/*
 * Recognises text in an image file or in pages of a document, one job at a time, and lays the
 * words found on a page over it as invisible text. dispatch sorts the commands; handle_image and
 * handle_pages check the request, record its scope and tab and start the job. The job functions
 * work on copies of the settings, plus a lease on the document for pages, and return a map of
 * results. on_finished releases the lease, reads that map by the same keys and turns it into
 * signals, so the keys on both sides must stay in step.
 */
#include "handlers/ocr_handler.h"

#include <QImageReader>
#include <QMetaMethod>

#include "bridge/ipdf_bridge.h"
#include "handlers/handler_support.h"
#include "handlers/payload_keys.h"
#include "handlers/tool_command_ids.h"
#include "support/pdf_units.h"
#include "tools/ocr/text_recognizer.h"

namespace pelmar {

namespace {

const QString kForce = QStringLiteral("force");
// Holds the number of words in the results of both kinds of job; on_finished reports it with
// ocr_finished.
const QString kWords = QStringLiteral("words");

// Language commands; ids without a table row are listed too: a direct call still reaches them.
const IdNames& language_by_id() {
    // The last two kinds of entry, "auto" and "multi", are not language codes: handle_language
    // builds their value from the installed languages.
    static const IdNames table = {{cmd::OCR_LANG_TAMIL, "ta"},
                                  {cmd::OCR_LANG_ENGLISH, "en"},
                                  {cmd::OCR_LANG_HINDI, "hi"},
                                  {1023, "te"},
                                  {1024, "ml"},
                                  {1025, "kn"},
                                  {1026, "bn"},
                                  {1027, "ar"},
                                  {1028, "zh"},
                                  {1029, "ja"},
                                  {1030, "ko"},
                                  {1031, "ru"},
                                  {1032, "de"},
                                  {1033, "fr"},
                                  {1034, "es"},
                                  {cmd::OCR_LANG_AUTO, "auto"},
                                  {1036, "multi"}};
    return table;
}

const IdNames& ocr_mode_by_id() {
    static const IdNames table = {
        {cmd::OCR_MODE_FAST, "fast"}, {cmd::OCR_MODE_ACCURATE, "accurate"}, {1042, "auto"}};
    return table;
}

// The default language: English when installed, else the first installed one.
QString default_language() {
    const QStringList installed = installed_recognition_languages();
    // An empty list also gives "eng", so first() is never called on one and the result can mark
    // language_ as chosen.
    if (installed.contains(QStringLiteral("eng")) || installed.isEmpty()) return QStringLiteral("eng");
    return installed.first();
}

QVariantList as_list(const QList<int>& pages) {
    QVariantList list;
    for (int p : pages) list.append(p);
    return list;
}

// Recognises the listed pages of the leased document and lays their words over them.
JobOutcome recognise_pages(BridgeLease& lease, const QList<int>& pages, bool force, const QString& language,
                           int dpi, JobControl& control) {
    // Loaded once for all pages and before the first is touched, so a language that fails to load
    // ends the job with the document unchanged.
    TextRecognizer recognizer;
    if (!recognizer.load(language)) return JobOutcome::failure(recognizer.error());
    const float scale = float(dpi / kPointsPerInch);
    QList<int> done;
    int skipped = 0, words = 0;
    QVariantList blocks;
    // Cancelling takes effect between pages here, or inside a page through the flag given to the
    // recogniser. Either way the job ends as a success that reports the pages already written.
    for (int i = 0; i < pages.size() && !control.cancelled(); ++i) {
        const int page = pages[i];
        QImage image;
        {
            // The inner block ends the use of the bridge before recognition starts, so the
            // document is not held during that work. Since it can be closed in between, the bridge
            // is checked again each time it is taken.
            LeasedBridge use(lease);
            if (!use.bridge()) return JobOutcome::failure(OcrHandler::tr("The document was closed"));
            // A page with text is passed over unless forced, so that its words are not laid down
            // twice; text of blanks alone counts as none. A skipped page still moves the progress
            // on.
            if (!force && !use.bridge()->extract_text(page).trimmed().isEmpty()) {
                ++skipped;
                control.report(i + 1, int(pages.size()));
                continue;
            }
            image = use.bridge()->render_page(page, scale);
        }
        if (image.isNull()) return JobOutcome::failure(OcrHandler::tr("Page %1 could not be drawn").arg(page + 1));
        const RecognitionOutcome read = recognizer.recognise(image, dpi, control.cancel_flag());
        if (!read.ok) return JobOutcome::failure(read.error);
        // Words from a page that was interrupted are dropped, so a page gets all its recognised
        // text or none.
        if (read.cancelled) break;
        QList<PlacedWord> placed;
        for (const RecognisedWord& word : read.words) {
            // The words to be placed keep their pixel boxes, since the scale is handed over with
            // them. The blocks for the receivers are in points instead: at a scale of 4, a box 400
            // pixels wide becomes 100 points.
            placed.append({word.text, QRectF(word.box)});
            const QRectF points(word.box.x() / scale, word.box.y() / scale, word.box.width() / scale,
                                word.box.height() / scale);
            blocks.append(QVariant::fromValue(OcrBlock{word.text, page, points, word.confidence, language}));
        }
        // A page on which nothing was recognised is left untouched and appears neither among the
        // finished pages nor in the skipped count.
        if (!placed.isEmpty()) {
            LeasedBridge use(lease);
            if (!use.bridge()) return JobOutcome::failure(OcrHandler::tr("The document was closed"));
            if (!use.bridge()->add_invisible_text(page, scale, placed)) {
                return JobOutcome::failure(OcrHandler::tr("The text of page %1 could not be added").arg(page + 1));
            }
            done.append(page);
            words += int(placed.size());
        }
        control.report(i + 1, int(pages.size()));
    }
    return JobOutcome::success({{payload_keys::kPages, as_list(done)},
                                {QStringLiteral("skipped"), skipped},
                                {kWords, words},
                                {QStringLiteral("blocks"), blocks},
                                {QStringLiteral("cancelled"), control.cancelled()}});
}

// Reads one image file and touches no document. A recorded resolution is converted from dots per
// metre and raised to at least 70 dpi: 11811 gives 300, while 1000 would give 25 and so becomes
// 70.
JobOutcome recognise_image(const QString& path, const QString& language, JobControl& control) {
    QImageReader reader(path);
    // Applies the orientation stored in the file, so a photo saved sideways reaches the recogniser
    // upright.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull()) {
        return JobOutcome::failure(OcrHandler::tr("%1 cannot be read as an image: %2").arg(path, reader.errorString()));
    }
    TextRecognizer recognizer;
    if (!recognizer.load(language)) return JobOutcome::failure(recognizer.error());
    // Images without a recorded resolution are taken to be scans at 300 dpi.
    const int dpi = image.dotsPerMeterX() > 0 ? qMax(70, qRound(image.dotsPerMeterX() / 39.37)) : 300;
    control.report(0, 1);
    const RecognitionOutcome read = recognizer.recognise(image, dpi, control.cancel_flag());
    if (!read.ok) return JobOutcome::failure(read.error);
    control.report(1, 1);
    QVariantList blocks;
    for (const RecognisedWord& word : read.words) {
        // Page -1 marks a block that belongs to no document page; its box stays in pixels of the
        // image, not in points.
        blocks.append(QVariant::fromValue(OcrBlock{word.text, -1, QRectF(word.box), word.confidence, language}));
    }
    return JobOutcome::success({{payload_keys::kText, read.text},
                                {kWords, int(read.words.size())},
                                {QStringLiteral("blocks"), blocks},
                                {QStringLiteral("cancelled"), read.cancelled}});
}

}  // namespace

OcrHandler::OcrHandler(IPdfBridge* bridge, ui_state::UIStateManager* state, QObject* parent)
    : ToolHandlerBase(bridge, state, parent) {
    // Makes the block type known to Qt by name, which queued connections need in order to carry
    // it.
    qRegisterMetaType<OcrBlock>();
    // Progress is passed on as a whole percentage, rounded down: 3 of 8 pages gives 37. A total of
    // 0 counts as 100, which also avoids dividing by zero.
    connect(&job_, &ToolJob::progress, this,
            [this](int done, int total) { emit ocr_progress(total > 0 ? done * 100 / total : 100); });
    connect(&job_, &ToolJob::finished, this, &OcrHandler::on_finished);
}

OcrHandler::~OcrHandler() = default;

QString OcrHandler::language() const {
    // Listing the installed languages reads a folder: done when recognition is first asked for, not at start.
    if (language_.isEmpty()) language_ = default_language();
    return language_;
}

QString OcrHandler::name() const {
    return QStringLiteral("OcrHandler");
}

// Only "fast" lowers the resolution; every other mode, "auto" included, draws pages at 300 dpi.
// Image files do not use this value, as they bring their own.
int OcrHandler::dpi() const {
    return mode_ == QLatin1String("fast") ? 200 : 300;
}

// Commands with an action of their own are matched first, then the language and mode tables. An id
// found in none of them is refused with an error.
HandlerResult OcrHandler::dispatch(const Signal& s) {
    switch (s.id) {
        case cmd::OCR_IMAGE:
            return handle_image(s);
        case cmd::OCR_PAGE:
        case cmd::TEXT_OCR:
        case 1005:
        case 1006:
            return handle_pages(s, false);
        case cmd::OCR_DOCUMENT:
        case 1007:
            return handle_pages(s, true);
        case cmd::OCR_CANCEL:
            return handle_cancel();
        default:
            break;
    }
    if (const auto code = name_for(language_by_id(), s.id)) {
        return handle_language(*code);
    }
    if (const auto mode = name_for(ocr_mode_by_id(), s.id)) {
        return handle_mode(*mode);
    }
    // Regions and selections, pause, copy, export, pre-processing, tables, bar codes and batches.
    return fail(tr("This text recognition command is not available"));
}

// Reports a refusal twice: as a signal for the interface and as the reply to the sender. Code that
// returns unavailable directly leaves out the ocr_error signal.
HandlerResult OcrHandler::fail(const QString& message) {
    emit ocr_error(message);
    return unavailable(message);
}

HandlerResult OcrHandler::handle_image(const Signal& s) {
    const QString path = text(s, payload_keys::kPath);
    if (path.isEmpty()) {
        // Asking for a file makes sense only if something is listening; otherwise the command
        // fails with a message. The "asked" reply means no job has started: that takes another
        // command that carries a path.
        if (isSignalConnected(QMetaMethod::fromSignal(&OcrHandler::image_wanted))) {
            emit image_wanted(command_tab());
            return ok_result({{QStringLiteral("asked"), payload_keys::kPath}});
        }
        return fail(tr("Choose an image to read"));
    }
    if (job_.running()) return fail(tr("Text recognition is already running"));
    // Kept because the finished signal does not say what kind of job ended; on_finished chooses by
    // it which results to announce. An image belongs to no tab, hence job_tab_ 0.
    scope_ = QStringLiteral("image");
    job_tab_ = 0;
    emit ocr_started(scope_);
    // Resolved here and captured by value, so the job never reads language_ while a later command
    // may be changing it.
    const QString language = this->language();
    job_.start([path, language](JobControl& control) { return recognise_image(path, language, control); });
    return ok_result({{payload_keys::kPath, path}, {QStringLiteral("running"), true}});
}

HandlerResult OcrHandler::handle_pages(const Signal& s, bool whole_document) {
    if (!has_document()) return fail(tr("No document open"));
    // Has to come before lease_ is replaced below, because a running job still uses the lease held
    // there.
    if (job_.running()) return fail(tr("Text recognition is already running"));
    const bool force = s.payload.value(kForce).toBool();
    const int count = bridge()->page_count();
    QList<int> pages;
    if (whole_document) {
        for (int p = 0; p < count; ++p) pages.append(p);
    } else {
        // Without a page in the payload, the tab's current page is taken. Indices are 0-based but
        // messages count from 1: index 10 in a document of 10 pages is reported as page 11.
        const int p = s.payload.contains(payload_keys::kPage) ? page(s) : tab_current_page();
        if (p < 0 || p >= count) return fail(tr("The document has no page %1").arg(p + 1));
        // A single page that already has text is refused before any job starts, and the signal
        // lets a receiver offer to repeat the command with "force". For a whole document the same
        // test is made page by page inside the job.
        if (!force && !bridge()->extract_text(p).trimmed().isEmpty()) {
            emit page_has_text(command_tab(), p);
            return unavailable(tr("Page %1 already has text").arg(p + 1));
        }
        pages.append(p);
    }
    scope_ = whole_document ? QStringLiteral("document") : payload_keys::kPage;
    job_tab_ = command_tab();
    // lease_ owns the lease and the job gets only a plain pointer to it, so it has to stay in
    // place until on_finished resets it.
    lease_ = std::make_unique<BridgeLease>(bridge());
    emit ocr_started(scope_);
    BridgeLease* lease = lease_.get();
    const QString language = this->language();
    // Fixed at the start, like the language: a mode command sent during the run affects the next
    // one only.
    const int resolution = dpi();
    job_.start([lease, pages, force, language, resolution](JobControl& control) {
        return recognise_pages(*lease, pages, force, language, resolution, control);
    });
    return ok_result({{payload_keys::kPages, as_list(pages)}, {QStringLiteral("running"), true}});
}

void OcrHandler::on_finished(bool ok, const QString& error, const QVariantMap& data) {
    // Released first, on failure as well, so receivers of the signals below find the document no
    // longer leased by this job.
    lease_.reset();
    if (!ok) {
        emit ocr_error(error);
        return;
    }
    QList<OcrBlock> blocks;
    for (const QVariant& b : data.value(QStringLiteral("blocks")).toList()) blocks.append(b.value<OcrBlock>());
    if (scope_ == QLatin1String("image")) {
        emit ocr_text_ready(data.value(payload_keys::kText).toString());
    } else {
        QList<int> pages;
        for (const QVariant& p : data.value(payload_keys::kPages).toList()) pages.append(p.toInt());
        // Only a run that wrote text changes the document; one that skipped every page leaves the
        // tab unmodified. job_tab_ is used because other commands may have changed the command tab
        // since the start.
        if (!pages.isEmpty()) mark_tab_modified(job_tab_);
        emit pages_recognised(job_tab_, pages, data.value(QStringLiteral("skipped")).toInt());
    }
    emit ocr_result_ready(blocks);
    // Sent last, after the text or pages and the blocks. A failed job ends with ocr_error alone
    // and never gets here.
    emit ocr_finished(data.value(kWords).toInt());
}

HandlerResult OcrHandler::handle_language(const QString& code) {
    const QStringList installed = installed_recognition_languages();
    QString language;
    if (code == QLatin1String("auto")) {
        language = default_language();
    } else if (code == QLatin1String("multi")) {
        // With eng and hin installed, "multi" gives "eng+hin", the joined form that the loop below
        // splits again to check each part.
        language = installed.join(QLatin1Char('+'));
    } else {
        language = recognition_language_for(code);
    }
    for (const QString& part : language.split(QLatin1Char('+'), Qt::SkipEmptyParts)) {
        if (!installed.contains(part)) {
            return fail(tr("Text recognition for %1 is not installed").arg(recognition_language_name(part)));
        }
    }
    // An empty choice has no parts for the loop to refuse, so it is caught here. language_ is
    // assigned only after both checks, which leaves the previous language in force when a command
    // is refused.
    if (language.isEmpty()) return fail(tr("No text recognition language is installed"));
    language_ = language;
    return ok_result({{QStringLiteral("language"), language}});
}

HandlerResult OcrHandler::handle_mode(const QString& mode) {
    mode_ = mode;
    return ok_result({{QStringLiteral("mode"), mode}, {QStringLiteral("dpi"), dpi()}});
}

HandlerResult OcrHandler::handle_cancel() {
    if (!job_.running()) return unavailable(tr("No text recognition is running"));
    // Only asks the job to stop. The lease is left alone, since the job may still be using the
    // document until on_finished runs.
    job_.cancel();
    return ok_result();
}

}  // namespace pelmar
