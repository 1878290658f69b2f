/*
 * Measures the marks of one page by running Ghostscript on a temporary copy of the PDF and reading
 * the box it prints on standard error. detect_bbox_gs checks the executable, writes the copy, runs
 * the program and searches its output line by line, then hands the matching line to
 * parse_bbox_line. The executable is passed in as an argument, for which ghostscript_path gives
 * the configured or default location.
 */
#include "ghostscript.h"

#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "process.h"
#include "text_format.h"

namespace pelmar::vantrel {

namespace {

constexpr const char* kDefaultGhostscript = "/usr/bin/gs";

const char* const kNotFoundMessage =
    "Ghostscript not found. Please install Ghostscript:\n"
    "- macOS: brew install ghostscript\n"
    "- Ubuntu/Debian: sudo apt-get install ghostscript\n"
    "- Windows: download from https://ghostscript.com/releases/gsdnld.html";

// The lines are views into `text`, which must outlive them. A final line break yields one more,
// empty line: "a\r\nb\n" gives "a", "b" and "".
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        std::string_view line =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return lines;
}

}  // namespace

std::string ghostscript_path() {
    const char* configured = std::getenv(kGhostscriptEnv);
    // An empty or relative value is passed over without an error and the default is used.
    if (configured && configured[0] == '/') return configured;
    return kDefaultGhostscript;
}

Result<BoundingBox> parse_bbox_line(std::string_view line, std::string_view prefix) {
    if (line.substr(0, prefix.size()) != prefix)
        return Error(ErrorKind::InvalidBoundingBox, "missing prefix");
    return parse_four_reals(line.substr(prefix.size()));
}

Result<BoundingBox> detect_bbox_gs(std::string_view bytes, std::size_t index, const std::string& gs_path,
                                   int timeout_ms) {
    if (gs_path.empty() || gs_path[0] != '/' || ::access(gs_path.c_str(), X_OK) != 0)
        return Error(ErrorKind::ExternalTool, kNotFoundMessage);

    // Held until the function returns, so that the file is still there while Ghostscript reads it.
    auto copy = PrivateTempFile::create(".pdf");
    if (!copy) return Error(ErrorKind::PdfParse, "failed to write temp PDF: " + copy.error().message());
    if (auto written = copy.value()->write_all(bytes); !written)
        return Error(ErrorKind::PdfParse, "failed to write temp PDF: " + written.error().message());

    // Ghostscript counts pages from 1, so index 0 becomes page 1; giving the same number as first
    // and last page limits the run to that page.
    const std::string page = std::to_string(index + 1);
    std::vector<std::string> arguments = {
        "-sDEVICE=bbox",      "-dBATCH", "-dNOPAUSE",          "-dSAFER", "-dFirstPage=" + page,
        "-dLastPage=" + page, "-q",      copy.value()->path(),
    };
    RunLimits limits;
    limits.timeout_ms = timeout_ms;
    auto run = run_program(gs_path, arguments, limits);
    if (!run) return Error(ErrorKind::ExternalTool, "failed to run Ghostscript: " + run.error().message());
    const ProcessOutcome& outcome = run.value();
    // Checked before the output is read, so a box printed by a run that then failed is not used.
    if (!outcome.exited || outcome.exit_code != 0)
        return Error(ErrorKind::ExternalTool, "Ghostscript exited with status: " + outcome.status_text());

    const std::string text = utf8_lossy(outcome.standard_error);
    const auto lines = split_lines(text);
    // All lines are searched for the first prefix before the second is tried, so the
    // high-resolution box wins even when it is printed later.
    for (std::string_view prefix :
         {std::string_view("%%HiResBoundingBox:"), std::string_view("%%BoundingBox:")}) {
        for (std::string_view line : lines) {
            // The first matching line decides: if it does not parse, its error is returned and no
            // further line is tried.
            if (line.find(prefix) != std::string_view::npos) return parse_bbox_line(line, prefix);
        }
    }
    return Error::no_content(index);
}

}  // namespace pelmar::vantrel
