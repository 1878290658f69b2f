"""A stand-in for the shipped pdf_inspector: tests set ITEMS and PAGE_COUNT (values, or callables taking the
path) to script exactly what the reader gets back."""

__version__ = "scripted-1"


class Item:
    def __init__(self, **attributes):
        for name, value in attributes.items():
            setattr(self, name, value)


ITEMS = []
PAGE_COUNT = 0
STARTED = False


def extract_text_with_positions(path):
    global STARTED
    STARTED = True
    return ITEMS(path) if callable(ITEMS) else ITEMS


def get_page_count(path):
    return PAGE_COUNT(path) if callable(PAGE_COUNT) else PAGE_COUNT


def busy_forever(path):
    """Pure Python work that never ends, like a huge document: only an interruption stops it."""
    global STARTED
    STARTED = True
    n = 0
    while True:
        n += 1
