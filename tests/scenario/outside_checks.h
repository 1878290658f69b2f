#pragma once

#include <QImage>
#include <QRect>
#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// Checks made from outside the program: the X clipboard read and written by xclip, the screen's pixels as the
// X server holds them, and saved files read by poppler's pdftotext (qpdf's view: tests/bridge/qpdf_json.h).
// Each external program runs while the event loop keeps turning, so the program under test can answer the
// clipboard request it causes. GUI thread only.
namespace pelmar::scenario {

// The programs the checks run; the names of those missing from PATH (a scenario test skips without them).
QStringList missing_check_programs();

// The clipboard's text as another program reads it, or nothing when xclip fails or times out.
std::optional<QString> clipboard_text(int timeout_ms = 5000);
// The clipboard's text/html as another program reads it, or nothing when xclip fails or times out (or the
// clipboard holds no HTML).
std::optional<QString> clipboard_html(int timeout_ms = 5000);
// Puts `text` on the clipboard from another program (a sentinel a later copy must replace).
bool set_clipboard_text(const QString& text);

// The whole screen as the X server shows it.
QImage screen_shot();
// How many pixels of `region` (screen coordinates) differ between two shots.
int changed_pixels(const QImage& before, const QImage& after, const QRect& region);
// Waits until `region` differs from `before` in at least `at_least` pixels; the last count either way.
int wait_region_changes(const QImage& before, const QRect& region, int at_least = 1, int timeout_ms = 30000);
// Pixels of `region` in `shot` whose colour is near `colour` (each channel within `tolerance`).
int pixels_near(const QImage& shot, const QRect& region, QRgb colour, int tolerance = 40);

// The text tesseract reads in `region` of the screen (enlarged three times first, as interface text is
// small), with runs of white space made single; nothing when tesseract is missing or fails.
std::optional<QString> screen_text(const QRect& region);

// Reads `region` until its text contains `wanted` or `timeout_ms` pass, and returns the last text read: a
// widget that has just been shown may paint its text a moment after its frame on a busy machine.
QString wait_screen_text(const QRect& region, const QString& wanted, int timeout_ms = 10000);
// The same for a region asked again before each reading, for a widget that may still move.
QString wait_screen_text(const std::function<QRect()>& region, const QString& wanted, int timeout_ms = 10000);

// The title the X server holds for the top-level window `window` (what a window manager shows), or nothing.
std::optional<QString> window_title(unsigned long window);

// The text of `pdf` (one page, 1-based, or all with 0) as pdftotext reads it; nothing when it fails.
std::optional<QString> pdf_text(const QString& pdf, int page = 0);

// Page `page` (1-based) of `pdf` as pdftoppm draws it with its annotations, at `dpi` (72: one pixel per
// point); a null image when it fails.
QImage pdf_page_image(const QString& pdf, int page = 1, int dpi = 72);

// Runs `program` and answers its output with its exit code appended on a last line ("exit N").
QString run_program(const QString& program, const QStringList& arguments);

// A new self-signed identity with the common name `common_name` in `folder`/identity.p12 (password "pw",
// friendly name "elsewhere"); its path, or empty (with a warning saying which step) on failure.
QString make_identity(const QString& folder, const QString& common_name);

// Writes to `out` a copy of `pdf` signed by pdfsig with a new self-signed identity "Elsewhere Signer", its
// key and NSS database made afresh in `folder`; false (with a warning saying which step) on failure.
bool sign_elsewhere(const QString& folder, const QString& pdf, const QString& out);

// The processes this one starts while an object of this class lives, each by its command line, as the
// system's process table shows them (read every millisecond): a program that runs no other program while
// the user only views shows none.
class NewChildren {
public:
    NewChildren();
    ~NewChildren();
    NewChildren(const NewChildren&) = delete;
    NewChildren& operator=(const NewChildren&) = delete;
    QStringList seen();

private:
    void watch();
    const QSet<QString> before_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    QStringList seen_;
    std::thread thread_;
};

}  // namespace pelmar::scenario
