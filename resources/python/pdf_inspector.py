"""Positioned text runs of a PDF for the program's text inspector.

extract_text_with_positions(path, first_page=1, last_page=None) returns one TextRun per single-style run of a
line, in content order: page (1-based), x and y (the run's lower-left corner in PDF points, y up), width,
font_size, is_bold, is_italic, font_family (without the subset prefix) and block_type (1 paragraph,
2 heading). Only pages first_page..last_page are interpreted. An invalid file, or one that needs a password
to open, raises ValueError; a file without text gives []. A file that only restricts what may be done with
it (an owner password alone) is read.

Run as a program (python3 -I pdf_inspector.py PATH FIRST LAST) it is one worker of the program's parallel
read: it writes JSON lines to standard output, {"pages": N} first, then for each page {"start": page}, the
page's runs as {"run": [...]} and {"done": page}. A failure is {"error": "..."} and exit status 1.
"""

import json
import re
import sys
from collections import Counter

from pdfminer.layout import LTChar
from pdfminer.pdfdocument import PDFDocument, PDFEncryptionError, PDFPasswordIncorrect
from pdfminer.pdfinterp import PDFPageInterpreter, PDFResourceManager
from pdfminer.converter import PDFPageAggregator
from pdfminer.pdfpage import PDFPage
from pdfminer.pdfparser import PDFParser

__version__ = "1.1"
# The line protocol of the worker program above; the reader starts workers only for a module that has it.
WORKER_PROTOCOL = 1

_SUBSET_PREFIX = re.compile(r"^[A-Z]{6}\+")
# Style words as font names spell them: whole words and the usual abbreviations of type foundries
# (CenturySchL-Ital, NimbusMonL-ReguObli, MinionPro-It, NimbusRomNo9L-Medi) and TeX's CMBX/CMTI names.
# TeX's Computer Modern names carry the style in the family: CMBX and CMSSBX (bold, also LaTeX's sans bold),
# CMTI, CMSL, CMSSI (sans italic), CMBXTI, CMBXSL, CMSSBI.
_BOLD = re.compile(r"bold|black|heavy|semibold|demi|medi(?!um)|^cm(?:ss)?bx|^cmb\d", re.IGNORECASE)
_ITALIC = re.compile(r"italic|oblique|ital|obli|slanted|^cmti|^cmsl|^cmbx(?:ti|sl)|^cmss(?:i|bi|sl)|^cmitt",
                     re.IGNORECASE)
_CM_ITALIC = ("cmti", "cmsl", "cmbxti", "cmbxsl", "cmssi", "cmssbi", "cmsssl", "cmitt")
_ITALIC_ABBREVIATION = re.compile(r"(?:^|[a-z])It(?:[A-Z]|$)")
_FLAG_ITALIC = 1 << 6
_FLAG_FORCE_BOLD = 1 << 18
_BOLD_WEIGHT = 600
# A run at least this much larger than the document's most common size is hinted as a heading.
_HEADING_RATIO = 1.2
# A gap between two characters wider than this share of the font size is a word gap.
_WORD_GAP = 0.1
# A gap wider than this share of the font size starts a new run (a table column, a tab stop).
_COLUMN_GAP = 1.5
# pdfminer's text for a glyph it cannot map to Unicode.
_UNMAPPED_GLYPH = re.compile(r"\(cid:\d+\)")


class TextRun:
    __slots__ = ("text", "page", "x", "y", "width", "font_size", "is_bold", "is_italic", "font_family",
                 "block_type")

    def __init__(self, text, page, x, y, width, font_size, is_bold, is_italic, font_family):
        self.text = text
        self.page = page
        self.x = x
        self.y = y
        self.width = width
        self.font_size = font_size
        self.is_bold = is_bold
        self.is_italic = is_italic
        self.font_family = font_family
        self.block_type = 1


def _font_facts(fontname, descriptor=None):
    """(family, bold, italic) from the font's name, then from its descriptor's flags, weight and angle."""
    name = _SUBSET_PREFIX.sub("", fontname or "")
    parts = re.split(r"[-,]", name, maxsplit=1)
    family = parts[0]
    style = parts[1] if len(parts) > 1 else ""
    bold = bool(_BOLD.search(style) or _BOLD.search(family) and family.lower().startswith("cm"))
    italic = bool(_ITALIC.search(style) or _ITALIC_ABBREVIATION.search(style) or
                  family.lower().startswith(_CM_ITALIC))
    if not style and not family.lower().startswith("cm"):
        bold = bold or bool(re.search(r"bold|black|heavy", family, re.IGNORECASE))
        italic = italic or bool(re.search(r"italic|oblique", family, re.IGNORECASE))
    if descriptor:
        flags, angle, weight = descriptor
        italic = italic or bool(flags & _FLAG_ITALIC) or abs(angle) > 0.5
        bold = bold or bool(flags & _FLAG_FORCE_BOLD) or weight >= _BOLD_WEIGHT
    return family, bold, italic


class _FontFactsAggregator(PDFPageAggregator):
    """A page aggregator that remembers, for each font name it meets, the facts of its font descriptor."""

    def __init__(self, manager):
        super().__init__(manager, laparams=None)
        self.descriptors = {}

    def render_char(self, matrix, font, fontsize, scaling, rise, cid, ncs, graphicstate):
        name = font.fontname
        if name not in self.descriptors:
            descriptor = getattr(font, "descriptor", None) or {}
            try:
                weight = float(descriptor.get("FontWeight", 0) or 0)
            except (TypeError, ValueError):
                weight = 0.0
            self.descriptors[name] = (int(getattr(font, "flags", 0) or 0),
                                      float(getattr(font, "italic_angle", 0) or 0), weight)
        return super().render_char(matrix, font, fontsize, scaling, rise, cid, ncs, graphicstate)


def _open(path):
    try:
        stream = open(path, "rb")
    except OSError as error:
        raise ValueError("cannot open PDF: %s" % error.strerror) from None
    try:
        # The empty user password opens a file that restricts only what may be done with it.
        document = PDFDocument(PDFParser(stream), password="")
    except (PDFEncryptionError, PDFPasswordIncorrect):
        stream.close()
        raise ValueError("password-protected PDF") from None
    except Exception as error:
        stream.close()
        raise ValueError("invalid PDF: %s" % type(error).__name__) from None
    return stream, document


def get_page_count(path):
    stream, document = _open(path)
    with stream:
        return sum(1 for _ in PDFPage.create_pages(document))


class _RunBuilder:
    """Joins the characters of one page, in content order, into single-style runs of a line."""

    def __init__(self, page_number, descriptors, visible=None):
        self.page = page_number
        self.descriptors = descriptors
        # The visible area (x0, y0, x1, y1) in the layout's coordinates: characters outside it are left out,
        # as every viewer leaves them out, and positions are taken from its lower-left corner.
        self.visible = visible
        self.runs = []
        self.chars = []
        self.key = None
        self.last = None
        self.previous = None  # the last character taken, kept across runs

    def add(self, char):
        if self.visible is not None:
            x0, y0, x1, y1 = self.visible
            cx = (char.x0 + char.x1) / 2
            cy = (char.y0 + char.y1) / 2
            if not (x0 <= cx <= x1 and y0 <= cy <= y1):
                return
        size = round(char.size, 2)
        key = (char.fontname, size)
        last = self.last
        if last is not None:
            same_line = abs(char.y0 - last.y0) <= 0.3 * size
            gap = char.x0 - last.x1
            if key != self.key or not same_line or gap < -0.5 * size or gap > _COLUMN_GAP * size:
                self.flush()
            elif gap > _WORD_GAP * size and not char.get_text().isspace() and not self.chars[-1].isspace():
                self.chars.append(" ")  # a word gap made by positioning, not by a space character
        if not self.chars:
            self.key = key
            self.x = char.x0
            self.y = char.y0
            self.x1 = char.x1
            self.size = size
            self.fontname = char.fontname
        text = char.get_text()
        if _UNMAPPED_GLYPH.fullmatch(text):
            # A glyph without a Unicode mapping: at the start of a line it is the list bullet of TeX's
            # symbol fonts ("(cid:15)", "(cid:127)"); elsewhere it carries no readable text.
            text = "\u2022" if self._starts_line(char) else ""
        self.chars.append(text)
        self.y = min(self.y, char.y0)
        self.x1 = max(self.x1, char.x1)
        self.last = char
        self.previous = char

    def _starts_line(self, char):
        """No character before it on its line (the run may have just been cut by a change of font)."""
        if len(self.chars) > 0:
            return False
        before = self.previous
        return before is None or abs(char.y0 - before.y0) > 0.3 * char.size

    def flush(self):
        text = "".join(self.chars).strip()
        if text:
            family, bold, italic = _font_facts(self.fontname, self.descriptors.get(self.fontname))
            ox, oy = (self.visible[0], self.visible[1]) if self.visible is not None else (0.0, 0.0)
            self.runs.append(TextRun(text, self.page, self.x - ox, self.y - oy, max(self.x1 - self.x, 0.0),
                                     self.size, bold, italic, family))
        self.chars = []
        self.last = None


def _page_chars(layout):
    stack = [layout]
    while stack:
        item = stack.pop()
        if isinstance(item, LTChar):
            yield item
        elif hasattr(item, "__iter__") and not isinstance(item, LTChar):
            stack.extend(reversed(list(item)))


def _pages(document, first_page, last_page):
    """(number, runs) of each page first_page..last_page (1-based, inclusive; None: to the end)."""
    manager = PDFResourceManager(caching=True)
    device = _FontFactsAggregator(manager)
    interpreter = PDFPageInterpreter(manager, device)
    for number, page in enumerate(PDFPage.create_pages(document), start=1):
        if number < first_page:
            continue
        if last_page is not None and number > last_page:
            break
        yield number, lambda page=page, number=number: _read_page(interpreter, device, page, number)


def _visible_area(page):
    """The page's CropBox (limited to its MediaBox) in the layout's coordinates, which start at the MediaBox
    origin and follow the page's rotation; None when the page has no usable box."""
    try:
        mx0, my0, mx1, my1 = (float(v) for v in page.mediabox)
        cx0, cy0, cx1, cy1 = (float(v) for v in (page.cropbox or page.mediabox))
    except (TypeError, ValueError):
        return None
    mx0, mx1 = sorted((mx0, mx1))
    my0, my1 = sorted((my0, my1))
    cx0, cx1 = sorted((cx0, cx1))
    cy0, cy1 = sorted((cy0, cy1))
    cx0, cy0, cx1, cy1 = max(cx0, mx0), max(cy0, my0), min(cx1, mx1), min(cy1, my1)
    if cx1 <= cx0 or cy1 <= cy0:
        return None
    rotate = (getattr(page, "rotate", 0) or 0) % 360
    # The same transformation the interpreter applies to the page (pdfminer's process_page).
    if rotate == 90:
        ctm = (0, -1, 1, 0, -my0, mx1)
    elif rotate == 180:
        ctm = (-1, 0, 0, -1, mx1, my1)
    elif rotate == 270:
        ctm = (0, 1, -1, 0, my1, -mx0)
    else:
        ctm = (1, 0, 0, 1, -mx0, -my0)
    a, b, c, d, e, f = ctm
    xs, ys = [], []
    for x, y in ((cx0, cy0), (cx1, cy0), (cx0, cy1), (cx1, cy1)):
        xs.append(a * x + c * y + e)
        ys.append(b * x + d * y + f)
    return min(xs), min(ys), max(xs), max(ys)


def _read_page(interpreter, device, page, number):
    interpreter.process_page(page)
    builder = _RunBuilder(number, device.descriptors, _visible_area(page))
    for char in _page_chars(device.get_result()):
        if char.upright:
            builder.add(char)
    builder.flush()
    return builder.runs


def mark_headings(runs):
    """Hints runs set clearly larger than the most common size (by characters) as headings."""
    if not runs:
        return
    sizes = Counter()
    for run in runs:
        sizes[run.font_size] += len(run.text)
    body = sizes.most_common(1)[0][0]
    for run in runs:
        if run.font_size >= body * _HEADING_RATIO:
            run.block_type = 2


def extract_text_with_positions(path, first_page=1, last_page=None):
    stream, document = _open(path)
    runs = []
    with stream:
        for _number, read in _pages(document, first_page, last_page):
            runs.extend(read())
    mark_headings(runs)
    return runs


def _worker(path, first_page, last_page):
    out = sys.stdout
    try:
        stream, document = _open(path)
    except ValueError as error:
        out.write(json.dumps({"error": str(error)}) + "\n")
        return 1
    except Exception as error:  # a damaged file pdfminer cannot even start on
        out.write(json.dumps({"error": "invalid PDF: %s" % type(error).__name__}) + "\n")
        return 1
    with stream:
        count = sum(1 for _ in PDFPage.create_pages(document))
        out.write(json.dumps({"pages": count}) + "\n")
        out.flush()
        for number, read in _pages(document, first_page, last_page):
            out.write('{"start": %d}\n' % number)
            out.flush()
            for r in read():
                out.write(json.dumps({"run": [r.page, r.x, r.y, r.width, r.font_size, r.is_bold, r.is_italic,
                                              r.font_family, r.text]}) + "\n")
            out.write('{"done": %d}\n' % number)
            out.flush()
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.stderr.write("usage: pdf_inspector.py PATH FIRST LAST\n")
        sys.exit(2)
    sys.stdout.reconfigure(encoding="utf-8", errors="surrogatepass")
    sys.exit(_worker(sys.argv[1], int(sys.argv[2]), int(sys.argv[3])))
