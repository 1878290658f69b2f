"""Positioned text runs of a PDF for the program's text inspector.

extract_text_with_positions(path) returns one TextRun per single-style run of a line, in content order:
page (1-based), x and y (the run's lower-left corner in PDF points, y up), font_size, is_bold, is_italic,
font_family (without the subset prefix) and block_type (1 paragraph, 2 heading). An invalid or encrypted
file raises ValueError; a file without text gives [].
"""

import re
from collections import Counter

from pdfminer.layout import LTChar, LTPage
from pdfminer.pdfdocument import PDFDocument, PDFEncryptionError, PDFPasswordIncorrect
from pdfminer.pdfinterp import PDFPageInterpreter, PDFResourceManager
from pdfminer.converter import PDFPageAggregator
from pdfminer.pdfpage import PDFPage
from pdfminer.pdfparser import PDFParser

__version__ = "1.0"

_SUBSET_PREFIX = re.compile(r"^[A-Z]{6}\+")
_BOLD = ("bold", "black", "heavy", "semibold", "demi")
_ITALIC = ("italic", "oblique")
# A run at least this much larger than the document's most common size is hinted as a heading.
_HEADING_RATIO = 1.2


class TextRun:
    __slots__ = ("text", "page", "x", "y", "font_size", "is_bold", "is_italic", "font_family", "block_type")

    def __init__(self, text, page, x, y, font_size, is_bold, is_italic, font_family):
        self.text = text
        self.page = page
        self.x = x
        self.y = y
        self.font_size = font_size
        self.is_bold = is_bold
        self.is_italic = is_italic
        self.font_family = font_family
        self.block_type = 1


def _font_facts(fontname):
    name = _SUBSET_PREFIX.sub("", fontname or "")
    lower = name.lower()
    bold = any(word in lower for word in _BOLD)
    italic = any(word in lower for word in _ITALIC)
    family = re.split(r"[-,]", name, maxsplit=1)[0]
    return family, bold, italic


def _open(path):
    try:
        stream = open(path, "rb")
    except OSError as error:
        raise ValueError("cannot open PDF: %s" % error.strerror) from None
    try:
        document = PDFDocument(PDFParser(stream))
    except (PDFEncryptionError, PDFPasswordIncorrect):
        stream.close()
        raise ValueError("encrypted PDF") from None
    except Exception as error:
        stream.close()
        raise ValueError("invalid PDF: %s" % type(error).__name__) from None
    if document.encryption is not None:
        stream.close()
        raise ValueError("encrypted PDF")
    return stream, document


def get_page_count(path):
    stream, document = _open(path)
    with stream:
        return sum(1 for _ in PDFPage.create_pages(document))


class _RunBuilder:
    """Joins the characters of one page, in content order, into single-style runs of a line."""

    def __init__(self, page_number):
        self.page = page_number
        self.runs = []
        self.chars = []
        self.key = None
        self.last = None

    def add(self, char):
        size = round(char.size, 2)
        key = (char.fontname, size)
        last = self.last
        if last is not None:
            same_line = abs(char.y0 - last.y0) <= 0.3 * size
            gap = char.x0 - last.x1
            if key != self.key or not same_line or gap < -0.5 * size or gap > 3 * size:
                self.flush()
            elif gap > 0.2 * size and not char.get_text().isspace() and not self.chars[-1].isspace():
                self.chars.append(" ")  # a word gap made by positioning, not by a space character
        if not self.chars:
            self.key = key
            self.x = char.x0
            self.y = char.y0
            self.size = size
            self.fontname = char.fontname
        self.chars.append(char.get_text())
        self.y = min(self.y, char.y0)
        self.last = char

    def flush(self):
        text = "".join(self.chars).strip()
        if text:
            family, bold, italic = _font_facts(self.fontname)
            self.runs.append(TextRun(text, self.page, self.x, self.y, self.size, bold, italic, family))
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


def extract_text_with_positions(path):
    stream, document = _open(path)
    runs = []
    with stream:
        manager = PDFResourceManager(caching=True)
        device = PDFPageAggregator(manager, laparams=None)
        interpreter = PDFPageInterpreter(manager, device)
        for number, page in enumerate(PDFPage.create_pages(document), start=1):
            interpreter.process_page(page)
            builder = _RunBuilder(number)
            for char in _page_chars(device.get_result()):
                if char.upright:
                    builder.add(char)
            builder.flush()
            runs.extend(builder.runs)
    if runs:
        sizes = Counter()
        for run in runs:
            sizes[run.font_size] += len(run.text)
        body = sizes.most_common(1)[0][0]
        for run in runs:
            if run.font_size >= body * _HEADING_RATIO:
                run.block_type = 2
    return runs
