/* The library's C entry point, exercised from plain C the way a foreign host uses it. Input PDFs are written
 * here object by object (so the MediaBox can sit on the page, on the page tree or behind a reference), and
 * the results are read back with the qpdf command-line tool. */
#define _GNU_SOURCE
#include "vantrel_ffi.h"

#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <pthread.h>
#include <spawn.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

/* Crops small PDFs written here through the library's C entry point and judges the results by
   status code, stderr text and what qpdf reads back. main makes a temporary folder, runs the cases
   in order, removes the folder and turns the failure count into the exit code. A typical case
   builds its paths in g_dir, writes a fixture, calls vantrel_crop_bbox directly or through
   crop_captured, and compares the boxes found by read_crop_boxes. The last case runs many calls at
   once and watches the process's umask through its own umask() definition and a polling thread. */
extern char** environ;

/* A plain int is enough because CHECK runs only on the main thread; the worker threads store their
   results for it to check after the join. */
static int g_failures = 0;
/* Filled in by main before the first case; the paths of the cases are built from it. */
static char g_dir[4096];

/* Counts a failure and carries on, so one run reports all that is wrong. The message arguments are
   evaluated only on failure. The do/while makes it one statement, which the unbraced if/else in
   test_status_codes needs. */
#define CHECK(cond, ...)                                                      \
    do {                                                                      \
        if (!(cond)) {                                                        \
            fprintf(stdout, "  FAIL %s:%d: %s: ", __FILE__, __LINE__, #cond); \
            fprintf(stdout, __VA_ARGS__);                                     \
            fprintf(stdout, "\n");                                            \
            ++g_failures;                                                     \
        }                                                                     \
    } while (0)

static void path_in_dir(char* out, size_t size, const char* name) {
    snprintf(out, size, "%s/%s", g_dir, name);
}

/* ---- fixture PDFs ---------------------------------------------------------------------------------- */

enum media_box_mode { MEDIA_ON_PAGE, MEDIA_ON_PAGE_TREE, MEDIA_BY_REFERENCE };

/* Offsets are indexed by object number, so the highest usable number is 63. A fixture uses 3
   objects plus 2 per page, which allows up to 30 pages. */
struct pdf_writer {
    /* Opened by write_fixture, which also closes it. */
    FILE* f;
    long offsets[64];
    /* The highest object number begun so far, not the number of calls; the cross-reference table
       is sized from it. */
    int count;
};

/* Must be called just before the object's text is written: the current file position becomes its
   entry in the cross-reference table. */
static void begin_object(struct pdf_writer* w, int number) {
    w->offsets[number] = ftell(w->f);
    if (number > w->count) w->count = number;
    fprintf(w->f, "%d 0 obj\n", number);
}

/* `pages` Letter pages, each filling a blue square at (100, 100)-(200, 200). */
static int write_fixture(const char* path, int pages, enum media_box_mode mode) {
    struct pdf_writer w = {fopen(path, "wb"), {0}, 0};
    if (!w.f) return 0;
    const char* media = "[0 0 612 792]";
    const char* content = "0 0 1 rg 100 100 100 100 re f\n";
    /* Objects 1 to 3 are the catalog, the page tree and a shared MediaBox array. Page i is object
       4 + 2i and its contents the next number: three pages are 4, 6 and 8 with contents 5, 7 and
       9. */
    int first_page = 4;
    /* The four bytes above 127 in the second line mark the file as binary for tools that look at
       its start. */
    fprintf(w.f, "%%PDF-1.7\n%%\xe2\xe3\xcf\xd3\n");
    begin_object(&w, 1);
    fprintf(w.f, "<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
    begin_object(&w, 2);
    fprintf(w.f, "<< /Type /Pages /Count %d /Kids [", pages);
    for (int i = 0; i < pages; ++i) fprintf(w.f, " %d 0 R", first_page + 2 * i);
    /* In this mode the pages carry no MediaBox of their own and inherit it from the tree. */
    fprintf(w.f, " ]%s%s >>\nendobj\n", mode == MEDIA_ON_PAGE_TREE ? " /MediaBox " : "",
            mode == MEDIA_ON_PAGE_TREE ? media : "");
    /* Written in every mode so that the object numbers stay the same; only MEDIA_BY_REFERENCE
       points to it. */
    begin_object(&w, 3);
    fprintf(w.f, "%s\nendobj\n", media);
    for (int i = 0; i < pages; ++i) {
        int page = first_page + 2 * i;
        begin_object(&w, page);
        fprintf(w.f, "<< /Type /Page /Parent 2 0 R /Contents %d 0 R", page + 1);
        if (mode == MEDIA_ON_PAGE)
            fprintf(w.f, " /MediaBox %s", media);
        else if (mode == MEDIA_BY_REFERENCE)
            fprintf(w.f, " /MediaBox 3 0 R");
        fprintf(w.f, " >>\nendobj\n");
        begin_object(&w, page + 1);
        /* The length is that of the content alone. Its own final newline puts endstream on a new
           line. */
        fprintf(w.f, "<< /Length %zu >>\nstream\n%sendstream\nendobj\n", strlen(content), content);
    }
    long xref = ftell(w.f);
    /* Object 0 is the head of the free list and has no object in the file, hence the + 1: three
       pages end at object 9, so the table covers 10 entries. */
    fprintf(w.f, "xref\n0 %d\n0000000000 65535 f \n", w.count + 1);
    /* An entry must be exactly 20 bytes, so the blank before the newline counts. Every number from
       1 to count must have been begun, or its offset would be 0. */
    for (int i = 1; i <= w.count; ++i) fprintf(w.f, "%010ld 00000 n \n", w.offsets[i]);
    fprintf(w.f, "trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%ld\n%%%%EOF\n", w.count + 1, xref);
    /* Buffered text may reach the disk only now, so the result of closing decides whether the
       fixture was written. */
    return fclose(w.f) == 0;
}

static int write_text_file(const char* path, const char* text) {
    FILE* f = fopen(path, "wb");
    if (!f) return 0;
    fputs(text, f);
    return fclose(f) == 0;
}

/* Returns a buffer that the caller frees, or NULL when the file cannot be opened. The size, if
   asked for, leaves out the added terminator. */
static char* read_file(const char* path, size_t* size) {
    FILE* f = fopen(path, "rb");
    if (!f) return NULL;
    fseek(f, 0, SEEK_END);
    long n = ftell(f);
    fseek(f, 0, SEEK_SET);
    char* data = malloc((size_t)n + 1);
    size_t got = fread(data, 1, (size_t)n, f);
    fclose(f);
    /* Placed after the bytes really read, so the text functions can search the buffer even after a
       short read. */
    data[got] = '\0';
    if (size) *size = got;
    return data;
}

/* A file that cannot be read counts as different, even when both are missing. */
static int same_bytes(const char* a, const char* b) {
    size_t na = 0, nb = 0;
    char* da = read_file(a, &na);
    char* db = read_file(b, &nb);
    int same = da && db && na == nb && memcmp(da, db, na) == 0;
    free(da);
    free(db);
    return same;
}

/* ---- qpdf as the independent reader ---------------------------------------------------------------- */

/* Runs argv[0] (absolute) with stdout into `out_path`; returns the exit code or -1. */
static int run_to_file(char* const argv[], const char* out_path) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    /* These actions take effect in the child alone; the test's own output keeps its place. No
       shell is involved, so blanks in a path need no quoting. */
    posix_spawn_file_actions_addopen(&actions, 1, out_path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    /* The tool's messages are dropped so that they don't mix with the test's report. */
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc = posix_spawn(&pid, argv[0], &actions, NULL, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    /* posix_spawn returns the error number itself, so any value but 0 means that no child was
       started. */
    if (rc != 0) return -1;
    int status = 0;
    /* A child ended by a signal has no exit code and is reported as -1, like one that never
       started. */
    if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

struct crop_boxes {
    int count;
    /* Corners in the order in which the file has them, not sorted, so that a swapped pair can be
       seen. */
    double v[64][4];
};

/* Every /CropBox array in the file, in object order, as `qpdf --json` reports them. */
static int read_crop_boxes(const char* pdf, struct crop_boxes* boxes) {
    /* Leaves room for a 4200-byte path and the suffix. The JSON lies beside the PDF and is removed
       as soon as it is in memory. */
    char json_path[8400];
    snprintf(json_path, sizeof json_path, "%s.json", pdf);
    char* argv[] = {"/usr/bin/qpdf", "--json=2", "--json-key=qpdf", (char*)pdf, NULL};
    /* qpdf also ends with a code other than 0 when it only has warnings, so an output that it has
       to repair counts as unreadable here. */
    if (run_to_file(argv, json_path) != 0) return 0;
    char* json = read_file(json_path, NULL);
    unlink(json_path);
    if (!json) return 0;
    boxes->count = 0;
    /* The bracket belongs to the key: only a box written as an array in place is counted, not one
       given by reference. */
    const char* key = "\"/CropBox\": [";
    for (char* p = strstr(json, key); p && boxes->count < 64; p = strstr(p, key)) {
        p += strlen(key);
        for (int i = 0; i < 4; ++i) {
            while (*p == ' ' || *p == '\n' || *p == ',') ++p;
            char* end = NULL;
            /* strtod stops at the comma or line end after the number, and the loop above skips on
               to the next one. If no number is found, end equals p and the value is 0. */
            boxes->v[boxes->count][i] = strtod(p, &end);
            p = end;
        }
        boxes->count++;
    }
    free(json);
    return 1;
}

/* The exact text qpdf prints for the first CropBox's entries, for checks on number formatting. */
static int first_crop_box_text(const char* pdf, char* out, size_t size) {
    /* Compares as text what read_crop_boxes compares with a tolerance: 10.1 written as 10.09999
       would pass there and fail here. */
    char json_path[8400];
    snprintf(json_path, sizeof json_path, "%s.json", pdf);
    char* argv[] = {"/usr/bin/qpdf", "--json=2", "--json-key=qpdf", (char*)pdf, NULL};
    if (run_to_file(argv, json_path) != 0) return 0;
    char* json = read_file(json_path, NULL);
    unlink(json_path);
    char* p = json ? strstr(json, "\"/CropBox\": [") : NULL;
    char* end = p ? strchr(p, ']') : NULL;
    if (!p || !end) {
        free(json);
        return 0;
    }
    size_t j = 0;
    /* 13 is the length of the searched key up to and including its bracket. Blanks and newlines
       are dropped, so the entries come out as 10.1,20,300,400.25 in one piece. */
    for (char* q = p + 13; q < end && j + 1 < size; ++q)
        if (*q != ' ' && *q != '\n') out[j++] = *q;
    out[j] = '\0';
    free(json);
    return 1;
}

static int page_count(const char* pdf) {
    char out_path[8400];
    snprintf(out_path, sizeof out_path, "%s.npages", pdf);
    char* argv[] = {"/usr/bin/qpdf", "--show-npages", (char*)pdf, NULL};
    int rc = run_to_file(argv, out_path);
    char* text = read_file(out_path, NULL);
    unlink(out_path);
    /* -1 can never equal an expected page count, so a failed run fails the check as well. */
    int n = (rc == 0 && text) ? atoi(text) : -1;
    free(text);
    return n;
}

static int qpdf_check_passes(const char* pdf) {
    char out_path[8400];
    snprintf(out_path, sizeof out_path, "%s.check", pdf);
    char* argv[] = {"/usr/bin/qpdf", "--check", (char*)pdf, NULL};
    int rc = run_to_file(argv, out_path);
    unlink(out_path);
    /* Warnings fail this too, not only errors, since qpdf gives them a code of their own. */
    return rc == 0;
}

static int boxes_all_equal(const struct crop_boxes* b, int expected_count, double x0, double y0, double x1,
                           double y1) {
    /* The exact count catches a page that was left out or a box that was written twice. */
    if (b->count != expected_count) return 0;
    for (int i = 0; i < b->count; ++i) {
        const double e[4] = {x0, y0, x1, y1};
        /* The tolerance allows for rounding in the written numbers. Corners are compared place by
           place, so a swapped pair fails. */
        for (int k = 0; k < 4; ++k)
            if (fabs(b->v[i][k] - e[k]) > 1e-4) return 0;
    }
    return 1;
}

/* ---- calling the entry point with stderr captured --------------------------------------------------- */

struct call_result {
    int status;
    char err[1024];
};

/* Redirects descriptor 2 itself, because the library need not write through this program's stderr
   stream. The redirection holds for the whole process, so this must not run in several threads at
   once; the concurrent case calls the library directly. */
static struct call_result crop_captured(const char* in, const char* out, double x0, double y0, double x1,
                                        double y1) {
    struct call_result r;
    char err_path[4200];
    path_in_dir(err_path, sizeof err_path, "stderr.txt");
    /* Text still buffered from before would otherwise land in the captured file. */
    fflush(stderr);
    /* Keeps the real stderr open under another number so that it can be put back below. */
    int saved = dup(2);
    int fd = open(err_path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    close(fd);
    r.status = vantrel_crop_bbox(in, out, x0, y0, x1, y1);
    /* Must come before descriptor 2 is restored, or buffered text would miss the file. */
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    char* text = read_file(err_path, NULL);
    /* A capture that cannot be read becomes an empty text, so err is always a valid string. */
    snprintf(r.err, sizeof r.err, "%s", text ? text : "");
    free(text);
    return r;
}

static int starts_with(const char* s, const char* prefix) {
    return strncmp(s, prefix, strlen(prefix)) == 0;
}

/* Wants one newline, at the very end: "a\n" passes, while "a", "a\nb\n" and an empty text fail. */
static int is_single_line(const char* s) {
    const char* nl = strchr(s, '\n');
    return nl && nl[1] == '\0';
}

/* ---- the cases --------------------------------------------------------------------------------------- */

static void test_version(void) {
    CHECK(strcmp(vantrel_ffi_version(), "0.1.0") == 0, "version is '%s'", vantrel_ffi_version());
}

/* The same box must come out wherever the page size is stored. A library that looked only at the
   page itself would miss the inherited form. */
static void test_media_box_forms(void) {
    const struct {
        const char* name;
        enum media_box_mode mode;
    } cases[] = {
        {"direct", MEDIA_ON_PAGE}, {"inherited", MEDIA_ON_PAGE_TREE}, {"indirect", MEDIA_BY_REFERENCE}};
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        char in[4200], out[4200];
        path_in_dir(in, sizeof in, "forms_in.pdf");
        path_in_dir(out, sizeof out, "forms_out.pdf");
        CHECK(write_fixture(in, 3, cases[i].mode), "fixture %s", cases[i].name);
        struct call_result r = crop_captured(in, out, 10, 20, 300, 400);
        CHECK(r.status == 0, "%s MediaBox: status %d, stderr '%s'", cases[i].name, r.status, r.err);
        /* Success has to be silent, not just return 0. */
        CHECK(r.err[0] == '\0', "%s MediaBox: stderr '%s'", cases[i].name, r.err);
        struct crop_boxes b;
        /* Three pages need three boxes: the crop is written for every page. */
        CHECK(read_crop_boxes(out, &b) && boxes_all_equal(&b, 3, 10, 20, 300, 400),
              "%s MediaBox: %d crop boxes, first [%g %g %g %g]", cases[i].name, b.count, b.v[0][0], b.v[0][1],
              b.v[0][2], b.v[0][3]);
        CHECK(page_count(out) == 3, "%s MediaBox: page count %d", cases[i].name, page_count(out));
        CHECK(qpdf_check_passes(out), "%s MediaBox: qpdf --check fails", cases[i].name);
    }
}

/* Each coordinate is limited by itself and the corners keep their order: -10, 900, 700, -30 on a
   612 by 792 page becomes 0, 792, 612, 0. */
static void test_boxes_are_limited_and_kept_in_order(void) {
    const struct {
        const char* name;
        double in[4];
        double expect[4];
    } cases[] = {
        {"larger than the page", {-50, -50, 700, 900}, {0, 0, 612, 792}},
        {"top edge first", {50, 700, 450, 100}, {50, 700, 450, 100}},
        {"top edge first, beyond the page", {-10, 900, 700, -30}, {0, 792, 612, 0}},
        {"right to left", {300, 20, 10, 400}, {300, 20, 10, 400}},
    };
    char in[4200], out[4200];
    path_in_dir(in, sizeof in, "limit_in.pdf");
    path_in_dir(out, sizeof out, "limit_out.pdf");
    CHECK(write_fixture(in, 2, MEDIA_ON_PAGE), "fixture");
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const double* a = cases[i].in;
        const double* e = cases[i].expect;
        /* All rounds share one output path, so from the second on the call must replace an
           existing file. */
        int status = vantrel_crop_bbox(in, out, a[0], a[1], a[2], a[3]);
        CHECK(status == 0, "%s: status %d", cases[i].name, status);
        struct crop_boxes b;
        CHECK(read_crop_boxes(out, &b) && boxes_all_equal(&b, 2, e[0], e[1], e[2], e[3]),
              "%s: got [%g %g %g %g]", cases[i].name, b.v[0][0], b.v[0][1], b.v[0][2], b.v[0][3]);
    }
}

static void test_decimal_is_written_as_given(void) {
    char in[4200], out[4200], text[256] = "";
    path_in_dir(in, sizeof in, "decimal_in.pdf");
    path_in_dir(out, sizeof out, "decimal_out.pdf");
    CHECK(write_fixture(in, 1, MEDIA_ON_PAGE), "fixture");
    /* 10.1 has no exact binary form while 400.25 has one, so the pair shows whether the shortest
       decimal text is written. */
    CHECK(vantrel_crop_bbox(in, out, 10.1, 20, 300, 400.25) == 0, "status");
    CHECK(first_crop_box_text(out, text, sizeof text) && strcmp(text, "10.1,20,300,400.25") == 0,
          "CropBox written as '%s'", text);
}

static void test_status_codes(void) {
    char in[4200], out[4200], junk[4200], keep[4200], missing_dir_out[4200], missing_in[4200];
    path_in_dir(in, sizeof in, "status_in.pdf");
    path_in_dir(out, sizeof out, "status_out.pdf");
    path_in_dir(junk, sizeof junk, "not_a_pdf.pdf");
    path_in_dir(keep, sizeof keep, "status_out_before.pdf");
    path_in_dir(missing_dir_out, sizeof missing_dir_out, "no/such/folder/out.pdf");
    path_in_dir(missing_in, sizeof missing_in, "missing.pdf");
    CHECK(write_fixture(in, 1, MEDIA_ON_PAGE), "fixture");
    CHECK(write_text_file(junk, "this is not a PDF file\n"), "junk file");
    /* Put into the output file before every call, so that any write by a failed call shows. */
    const char* before = "previous output that must survive\n";
    char bad_utf8[4200];
    /* The bytes ff and fe never occur in UTF-8. No such file is made, because the path has to be
       refused before it is opened. */
    snprintf(bad_utf8, sizeof bad_utf8, "%s/bad\xff\xfe.pdf", g_dir);

    /* The status tells the stage that failed: -1 for the paths, -2 for reading, -3 for cropping
       and -4 for writing. Only the path errors are silent. /dev/zero never ends, so it must be
       turned down by its file type; reading it to the end would hang the test. */
    const struct {
        const char* name;
        const char* in;
        const char* out;
        double box[4];
        int status;
        const char* stderr_prefix; /* NULL: stderr must stay empty */
    } cases[] = {
        {"input path not UTF-8", bad_utf8, out, {10, 10, 100, 100}, -1, NULL},
        {"output path not UTF-8", in, bad_utf8, {10, 10, 100, 100}, -1, NULL},
        {"input missing", missing_in, out, {10, 10, 100, 100}, -2, "[vantrel_ffi] read failed: No such file"},
        {"input is a folder", g_dir, out, {10, 10, 100, 100}, -2, "[vantrel_ffi] read failed: "},
        {"input is an endless device",
         "/dev/zero",
         out,
         {10, 10, 100, 100},
         -2,
         "[vantrel_ffi] read failed: not a regular file"},
        {"input not a PDF",
         junk,
         out,
         {10, 10, 100, 100},
         -3,
         "[vantrel_ffi] crop failed: PDF library error: "},
        {"box outside the page",
         in,
         out,
         {700, 0, 800, 792},
         -3,
         "[vantrel_ffi] crop failed: Invalid bounding box: "},
        {"box without height",
         in,
         out,
         {10, 50, 300, 50},
         -3,
         "[vantrel_ffi] crop failed: Invalid bounding box: "},
        {"box with NaN",
         in,
         out,
         {NAN, 10, 300, 400},
         -3,
         "[vantrel_ffi] crop failed: Invalid bounding box: "},
        {"output folder missing",
         in,
         missing_dir_out,
         {10, 10, 100, 100},
         -4,
         "[vantrel_ffi] write failed: No such file"},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        /* Both files are written anew each round, so damage from one case is not blamed on the
           next. */
        CHECK(write_text_file(out, before) && write_text_file(keep, before), "reset output");
        struct call_result r = crop_captured(cases[i].in, cases[i].out, cases[i].box[0], cases[i].box[1],
                                             cases[i].box[2], cases[i].box[3]);
        CHECK(r.status == cases[i].status, "%s: status %d, expected %d", cases[i].name, r.status,
              cases[i].status);
        if (cases[i].stderr_prefix)
            CHECK(starts_with(r.err, cases[i].stderr_prefix) && is_single_line(r.err), "%s: stderr '%s'",
                  cases[i].name, r.err);
        else
            CHECK(r.err[0] == '\0', "%s: stderr '%s'", cases[i].name, r.err);
        /* The case with -4 writes to another path, so comparing this file would say nothing about
           it. */
        if (cases[i].status != -4)
            CHECK(same_bytes(out, keep), "%s: the output file was touched", cases[i].name);
    }
    /* NULL is answered with the same status as a path that is not UTF-8. */
    CHECK(vantrel_crop_bbox(NULL, out, 0, 0, 1, 1) == -1, "NULL input path");
    CHECK(vantrel_crop_bbox(in, NULL, 0, 0, 1, 1) == -1, "NULL output path");
}

static void test_same_file(void) {
    char path[4200], copy[4200];
    path_in_dir(path, sizeof path, "same.pdf");
    path_in_dir(copy, sizeof copy, "same_copy.pdf");
    /* The same pages written twice give the same bytes, so the copy serves as the picture of the
       input before the crop. */
    CHECK(write_fixture(path, 2, MEDIA_ON_PAGE) && write_fixture(copy, 2, MEDIA_ON_PAGE), "fixture");

    /* A failed crop onto the input leaves it as it was. */
    struct call_result r = crop_captured(path, path, 700, 0, 800, 792);
    CHECK(r.status == -3, "failed same-file crop: status %d", r.status);
    CHECK(same_bytes(path, copy), "a failed same-file crop changed the input");

    /* Input and output are one path, so the source must have been read completely before it is
       replaced. */
    r = crop_captured(path, path, 36, 36, 576, 756);
    CHECK(r.status == 0, "same-file crop: status %d, stderr '%s'", r.status, r.err);
    struct crop_boxes b;
    CHECK(read_crop_boxes(path, &b) && boxes_all_equal(&b, 2, 36, 36, 576, 756), "same-file crop: %d boxes",
          b.count);
    CHECK(qpdf_check_passes(path), "same-file crop: qpdf --check fails");

    /* No temporary file is left in the folder. */
    char listing[4200];
    path_in_dir(listing, sizeof listing, "listing.txt");
    /* -A is needed because the name searched for begins with a dot. The folder is shared, so
       leftovers of the earlier cases would show here as well. */
    char* argv[] = {"/bin/ls", "-A", g_dir, NULL};
    run_to_file(argv, listing);
    char* names = read_file(listing, NULL);
    CHECK(names && !strstr(names, ".vantrel_out_"), "temporary output left behind: %s", names ? names : "");
    free(names);
}

/* One per thread, filled in by the main thread before the start and read by it again after the
   join. */
struct thread_job {
    char in[4200];
    char out[4200];
    double x0;
    int status;
};

/* Only stores the status; checking it here would change the failure count from several threads. */
static void* crop_in_thread(void* arg) {
    struct thread_job* job = arg;
    job->status = vantrel_crop_bbox(job->in, job->out, job->x0, 20, 300, 400);
    return NULL;
}

/* Every umask() call in the process lands here (the executable's definition comes first in symbol lookup), so
 * a library that sets the mask even for an instant is seen deterministically; the call is passed on to the
 * kernel. */
static atomic_int g_watch_umask_calls;
/* Counts only while g_watch_umask_calls is set, which leaves out the test's own calls to umask(). */
static atomic_int g_umask_calls_seen;

mode_t umask(mode_t mask) {
    if (atomic_load(&g_watch_umask_calls)) atomic_fetch_add(&g_umask_calls_seen, 1);
    /* Goes straight to the kernel, since calling umask() here would call this function again. */
    return (mode_t)syscall(SYS_umask, mask);
}

/* The umask as the kernel reports it, read without setting it (setting it is what must never happen). */
static int current_umask(void) {
    FILE* f = fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    int mask = -1;
    /* The blank in the pattern matches the tab in the file, and %o reads the digits as octal, so
       0027 gives 027. */
    while (fgets(line, sizeof line, f))
        if (sscanf(line, "Umask: %o", (unsigned*)&mask) == 1) break;
    fclose(f);
    return mask;
}

/* The watcher writes changed_to without a lock, so it may be read only after the thread is joined.
   It starts as the expected mask and keeps that value if nothing else is seen. */
struct umask_watch {
    atomic_int stop;
    int changed_to;
};

/* Adds to the call counter: a mask set by a direct system call bypasses umask() but may be caught
   by this polling. It can miss a short change, so the counter remains the firm check. */
static void* watch_umask(void* arg) {
    struct umask_watch* watch = arg;
    while (!watch->stop) {
        int mask = current_umask();
        /* A failed read gives -1, which is recorded as a change as well. */
        if (mask != 027) watch->changed_to = mask;
    }
    return NULL;
}

static void test_concurrent_calls(void) {
    enum { kThreads = 16, kRounds = 4 };
    struct thread_job jobs[kThreads];
    pthread_t threads[kThreads];
    char in[4200];
    path_in_dir(in, sizeof in, "concurrent_in.pdf");
    CHECK(write_fixture(in, 5, MEDIA_ON_PAGE_TREE), "fixture");
    /* The umask is process-wide: a call must neither change it for a moment nor ignore it for its outputs. */
    mode_t saved_mask = umask(027);
    /* The watcher starts only after the mask has been set to 027, or it would record the earlier
       mask as a change. */
    struct umask_watch watch = {0, 027};
    pthread_t watcher;
    pthread_create(&watcher, NULL, watch_umask, &watch);
    /* Reset before the flag goes up, so the count begins with the library's calls. */
    atomic_store(&g_umask_calls_seen, 0);
    atomic_store(&g_watch_umask_calls, 1);
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kThreads; ++i) {
            snprintf(jobs[i].in, sizeof jobs[i].in, "%s", in);
            snprintf(jobs[i].out, sizeof jobs[i].out, "%s/concurrent_out_%d.pdf", g_dir, i);
            /* A file left from the round before would keep its old mode, and the mode check below
               needs one made under the present umask. */
            unlink(jobs[i].out);
            /* Every thread crops from another left edge, 10 to 25, so results mixed up between
               threads show in the boxes. */
            jobs[i].x0 = 10 + i;
            /* Not a status that the cases here expect, so a job that never ran is noticed. */
            jobs[i].status = 99;
            pthread_create(&threads[i], NULL, crop_in_thread, &jobs[i]);
        }
        /* All threads must be done before the statuses are read and qpdf opens the outputs. */
        for (int i = 0; i < kThreads; ++i) pthread_join(threads[i], NULL);
        for (int i = 0; i < kThreads; ++i) {
            CHECK(jobs[i].status == 0, "thread %d: status %d", i, jobs[i].status);
            struct crop_boxes b;
            CHECK(read_crop_boxes(jobs[i].out, &b) && boxes_all_equal(&b, 5, 10 + i, 20, 300, 400),
                  "thread %d: %d boxes, first x0 %g", i, b.count, b.v[0][0]);
            struct stat st;
            /* A new file's usual 0666 without the bits of 027 is 0640: the umask must be
               respected, and a temporary file's private 0600 must not be left on the output. */
            CHECK(stat(jobs[i].out, &st) == 0 && (st.st_mode & 07777) == 0640, "thread %d: output mode %o", i,
                  (unsigned)(st.st_mode & 07777));
        }
    }
    /* Lowered before the mask is put back at the end, so that call is not counted. */
    atomic_store(&g_watch_umask_calls, 0);
    watch.stop = 1;
    pthread_join(watcher, NULL);
    CHECK(atomic_load(&g_umask_calls_seen) == 0, "the library set the umask %d time(s)",
          atomic_load(&g_umask_calls_seen));
    CHECK(watch.changed_to == 027, "the umask was changed to %03o during the calls",
          (unsigned)watch.changed_to);
    CHECK(current_umask() == 027, "the umask is %03o after the calls", (unsigned)current_umask());
    /* Only after the last check, since the checks above expect 027. */
    umask(saved_mask);
}

int main(void) {
    /* Only an absolute path is taken from the environment; otherwise the folder is made in /tmp. */
    const char* base = getenv("TMPDIR");
    snprintf(g_dir, sizeof g_dir, "%s/vantrel_c_api_XXXXXX", base && base[0] == '/' ? base : "/tmp");
    /* Replaces the X's in g_dir itself, so from here on it holds the real name. */
    if (!mkdtemp(g_dir)) {
        printf("FAIL: cannot create a temporary folder: %s\n", strerror(errno));
        return 1;
    }

    struct {
        const char* name;
        void (*run)(void);
    } tests[] = {
        {"reportsVersion", test_version},
        {"cropsEveryMediaBoxForm", test_media_box_forms},
        {"limitsBoxToMediaBoxKeepingCornerOrder", test_boxes_are_limited_and_kept_in_order},
        {"writesDecimalsAsGiven", test_decimal_is_written_as_given},
        {"reportsEachStatusWithOneLine", test_status_codes},
        {"cropsFileOntoItselfSafely", test_same_file},
        {"servesConcurrentCalls", test_concurrent_calls},
    };
    for (size_t i = 0; i < sizeof tests / sizeof tests[0]; ++i) {
        /* A case has passed if the count is the same after it as before, whatever earlier cases
           added. */
        int before = g_failures;
        tests[i].run();
        printf("%s %s\n", g_failures == before ? "PASS" : "FAIL", tests[i].name);
    }

    /* Also done after failures, so the outputs are gone when the program ends; the printed
       messages have to be enough to find the cause. */
    char* argv[] = {"/bin/rm", "-rf", g_dir, NULL};
    run_to_file(argv, "/dev/null");
    printf("%s: %d failure(s)\n", g_failures ? "FAIL" : "PASS", g_failures);
    return g_failures ? 1 : 0;
}
