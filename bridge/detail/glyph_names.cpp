/*
 * Turns character codes of simple PDF fonts into Unicode by way of the glyph names in each font's
 * /Differences array. Reading a page climbs to its /Resources, gathers the fonts there and in the
 * forms it draws, and reduces each usable font to a table from code to glyph name. A lookup then
 * takes those tables and one code, translates each font's name for it, and answers only when the
 * fonts agree. Fonts and page answers are cached behind one mutex, which is released before any
 * file read, so two threads may read the same object but will store equal results. Throughout, 0
 * means that no character is known.
 */
#include "bridge/detail/glyph_names.h"

#include <QMutexLocker>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>

namespace pelmar::detail {

namespace {

// One row of the table below. The lookup is a binary search, so a new row must go at its place in
// byte order; a row out of order can make itself and its neighbours unfindable. Several names may
// share a code, as Dcroat and Dslash do with 0x0110, but a name should appear once.
struct GlyphName {
    const char* name;
    char32_t code;
};

// The Adobe glyph list's single-character names of Basic Latin, Latin-1, Latin Extended-A and the symbols of
// the common Latin encodings, sorted by name (byte order).
// clang-format off
constexpr GlyphName kGlyphList[] = {
    {"A", 0x0041}, {"AE", 0x00C6}, {"Aacute", 0x00C1}, {"Abreve", 0x0102}, {"Acircumflex", 0x00C2},
    {"Adieresis", 0x00C4}, {"Agrave", 0x00C0}, {"Amacron", 0x0100}, {"Aogonek", 0x0104}, {"Aring", 0x00C5},
    {"Atilde", 0x00C3}, {"B", 0x0042}, {"C", 0x0043}, {"Cacute", 0x0106}, {"Ccaron", 0x010C}, {"Ccedilla", 0x00C7},
    {"Ccircumflex", 0x0108}, {"Cdot", 0x010A}, {"Cdotaccent", 0x010A}, {"D", 0x0044}, {"Dcaron", 0x010E},
    {"Dcroat", 0x0110}, {"Dslash", 0x0110}, {"E", 0x0045}, {"Eacute", 0x00C9}, {"Ebreve", 0x0114},
    {"Ecaron", 0x011A}, {"Ecircumflex", 0x00CA}, {"Edieresis", 0x00CB}, {"Edot", 0x0116}, {"Edotaccent", 0x0116},
    {"Egrave", 0x00C8}, {"Emacron", 0x0112}, {"Eng", 0x014A}, {"Eogonek", 0x0118}, {"Eth", 0x00D0}, {"Euro", 0x20AC},
    {"F", 0x0046}, {"G", 0x0047}, {"Gbreve", 0x011E}, {"Gcedilla", 0x0122}, {"Gcircumflex", 0x011C},
    {"Gcommaaccent", 0x0122}, {"Gdot", 0x0120}, {"Gdotaccent", 0x0120}, {"H", 0x0048}, {"Hbar", 0x0126},
    {"Hcircumflex", 0x0124}, {"I", 0x0049}, {"IJ", 0x0132}, {"Iacute", 0x00CD}, {"Ibreve", 0x012C},
    {"Icircumflex", 0x00CE}, {"Idieresis", 0x00CF}, {"Idot", 0x0130}, {"Idotaccent", 0x0130}, {"Igrave", 0x00CC},
    {"Imacron", 0x012A}, {"Iogonek", 0x012E}, {"Itilde", 0x0128}, {"J", 0x004A}, {"Jcircumflex", 0x0134},
    {"K", 0x004B}, {"Kcedilla", 0x0136}, {"Kcommaaccent", 0x0136}, {"L", 0x004C}, {"Lacute", 0x0139},
    {"Lcaron", 0x013D}, {"Lcedilla", 0x013B}, {"Lcommaaccent", 0x013B}, {"Ldot", 0x013F}, {"Ldotaccent", 0x013F},
    {"Lslash", 0x0141}, {"M", 0x004D}, {"N", 0x004E}, {"Nacute", 0x0143}, {"Ncaron", 0x0147}, {"Ncedilla", 0x0145},
    {"Ncommaaccent", 0x0145}, {"Ntilde", 0x00D1}, {"O", 0x004F}, {"OE", 0x0152}, {"Oacute", 0x00D3},
    {"Obreve", 0x014E}, {"Ocircumflex", 0x00D4}, {"Odblacute", 0x0150}, {"Odieresis", 0x00D6}, {"Ograve", 0x00D2},
    {"Ohungarumlaut", 0x0150}, {"Omacron", 0x014C}, {"Oslash", 0x00D8}, {"Otilde", 0x00D5}, {"P", 0x0050},
    {"Q", 0x0051}, {"R", 0x0052}, {"Racute", 0x0154}, {"Rcaron", 0x0158}, {"Rcedilla", 0x0156},
    {"Rcommaaccent", 0x0156}, {"S", 0x0053}, {"Sacute", 0x015A}, {"Scaron", 0x0160}, {"Scedilla", 0x015E},
    {"Scircumflex", 0x015C}, {"T", 0x0054}, {"Tbar", 0x0166}, {"Tcaron", 0x0164}, {"Tcedilla", 0x0162},
    {"Tcommaaccent", 0x0162}, {"Thorn", 0x00DE}, {"U", 0x0055}, {"Uacute", 0x00DA}, {"Ubreve", 0x016C},
    {"Ucircumflex", 0x00DB}, {"Udblacute", 0x0170}, {"Udieresis", 0x00DC}, {"Ugrave", 0x00D9},
    {"Uhungarumlaut", 0x0170}, {"Umacron", 0x016A}, {"Uogonek", 0x0172}, {"Uring", 0x016E}, {"Utilde", 0x0168},
    {"V", 0x0056}, {"W", 0x0057}, {"Wcircumflex", 0x0174}, {"X", 0x0058}, {"Y", 0x0059}, {"Yacute", 0x00DD},
    {"Ycircumflex", 0x0176}, {"Ydieresis", 0x0178}, {"Z", 0x005A}, {"Zacute", 0x0179}, {"Zcaron", 0x017D},
    {"Zdot", 0x017B}, {"Zdotaccent", 0x017B}, {"a", 0x0061}, {"aacute", 0x00E1}, {"abreve", 0x0103},
    {"acircumflex", 0x00E2}, {"acute", 0x00B4}, {"adieresis", 0x00E4}, {"ae", 0x00E6}, {"agrave", 0x00E0},
    {"amacron", 0x0101}, {"ampersand", 0x0026}, {"aogonek", 0x0105}, {"aring", 0x00E5}, {"asciicircum", 0x005E},
    {"asciitilde", 0x007E}, {"asterisk", 0x002A}, {"at", 0x0040}, {"atilde", 0x00E3}, {"b", 0x0062},
    {"backslash", 0x005C}, {"bar", 0x007C}, {"braceleft", 0x007B}, {"braceright", 0x007D}, {"bracketleft", 0x005B},
    {"bracketright", 0x005D}, {"breve", 0x02D8}, {"brokenbar", 0x00A6}, {"bullet", 0x2022}, {"c", 0x0063},
    {"cacute", 0x0107}, {"caron", 0x02C7}, {"ccaron", 0x010D}, {"ccedilla", 0x00E7}, {"ccircumflex", 0x0109},
    {"cdot", 0x010B}, {"cdotaccent", 0x010B}, {"cedilla", 0x00B8}, {"cent", 0x00A2}, {"circumflex", 0x02C6},
    {"colon", 0x003A}, {"comma", 0x002C}, {"controlDEL", 0x007F}, {"copyright", 0x00A9}, {"currency", 0x00A4},
    {"d", 0x0064}, {"dagger", 0x2020}, {"daggerdbl", 0x2021}, {"dcaron", 0x010F}, {"dcroat", 0x0111},
    {"degree", 0x00B0}, {"dieresis", 0x00A8}, {"divide", 0x00F7}, {"dmacron", 0x0111}, {"dollar", 0x0024},
    {"dotaccent", 0x02D9}, {"dotlessi", 0x0131}, {"e", 0x0065}, {"eacute", 0x00E9}, {"ebreve", 0x0115},
    {"ecaron", 0x011B}, {"ecircumflex", 0x00EA}, {"edieresis", 0x00EB}, {"edot", 0x0117}, {"edotaccent", 0x0117},
    {"egrave", 0x00E8}, {"eight", 0x0038}, {"ellipsis", 0x2026}, {"emacron", 0x0113}, {"emdash", 0x2014},
    {"endash", 0x2013}, {"eng", 0x014B}, {"eogonek", 0x0119}, {"equal", 0x003D}, {"eth", 0x00F0}, {"euro", 0x20AC},
    {"exclam", 0x0021}, {"exclamdown", 0x00A1}, {"f", 0x0066}, {"fi", 0xFB01}, {"five", 0x0035}, {"fl", 0xFB02},
    {"florin", 0x0192}, {"four", 0x0034}, {"fraction", 0x2044}, {"g", 0x0067}, {"gbreve", 0x011F},
    {"gcedilla", 0x0123}, {"gcircumflex", 0x011D}, {"gcommaaccent", 0x0123}, {"gdot", 0x0121},
    {"gdotaccent", 0x0121}, {"germandbls", 0x00DF}, {"grave", 0x0060}, {"greater", 0x003E},
    {"guillemotleft", 0x00AB}, {"guillemotright", 0x00BB}, {"guilsinglleft", 0x2039}, {"guilsinglright", 0x203A},
    {"h", 0x0068}, {"hbar", 0x0127}, {"hcircumflex", 0x0125}, {"hungarumlaut", 0x02DD}, {"hyphen", 0x002D},
    {"i", 0x0069}, {"iacute", 0x00ED}, {"ibreve", 0x012D}, {"icircumflex", 0x00EE}, {"idieresis", 0x00EF},
    {"igrave", 0x00EC}, {"ij", 0x0133}, {"ilde", 0x02DC}, {"imacron", 0x012B}, {"iogonek", 0x012F},
    {"itilde", 0x0129}, {"j", 0x006A}, {"jcircumflex", 0x0135}, {"k", 0x006B}, {"kcedilla", 0x0137},
    {"kcommaaccent", 0x0137}, {"kgreenlandic", 0x0138}, {"l", 0x006C}, {"lacute", 0x013A}, {"lcaron", 0x013E},
    {"lcedilla", 0x013C}, {"lcommaaccent", 0x013C}, {"ldot", 0x0140}, {"ldotaccent", 0x0140}, {"less", 0x003C},
    {"logicalnot", 0x00AC}, {"longs", 0x017F}, {"lslash", 0x0142}, {"m", 0x006D}, {"macron", 0x00AF},
    {"middot", 0x00B7}, {"minus", 0x2212}, {"mu", 0x00B5}, {"mu1", 0x00B5}, {"multiply", 0x00D7}, {"n", 0x006E},
    {"nacute", 0x0144}, {"napostrophe", 0x0149}, {"nbspace", 0x00A0}, {"ncaron", 0x0148}, {"ncedilla", 0x0146},
    {"ncommaaccent", 0x0146}, {"nine", 0x0039}, {"nonbreakingspace", 0x00A0}, {"ntilde", 0x00F1},
    {"numbersign", 0x0023}, {"o", 0x006F}, {"oacute", 0x00F3}, {"obreve", 0x014F}, {"ocircumflex", 0x00F4},
    {"odblacute", 0x0151}, {"odieresis", 0x00F6}, {"oe", 0x0153}, {"ogonek", 0x02DB}, {"ograve", 0x00F2},
    {"ohungarumlaut", 0x0151}, {"omacron", 0x014D}, {"one", 0x0031}, {"onehalf", 0x00BD}, {"onequarter", 0x00BC},
    {"ordfeminine", 0x00AA}, {"ordmasculine", 0x00BA}, {"oslash", 0x00F8}, {"otilde", 0x00F5}, {"overscore", 0x00AF},
    {"p", 0x0070}, {"paragraph", 0x00B6}, {"parenleft", 0x0028}, {"parenright", 0x0029}, {"percent", 0x0025},
    {"period", 0x002E}, {"periodcentered", 0x00B7}, {"perthousand", 0x2030}, {"plus", 0x002B}, {"plusminus", 0x00B1},
    {"q", 0x0071}, {"question", 0x003F}, {"questiondown", 0x00BF}, {"quotedbl", 0x0022}, {"quotedblbase", 0x201E},
    {"quotedblleft", 0x201C}, {"quotedblright", 0x201D}, {"quoteleft", 0x2018}, {"quoteright", 0x2019},
    {"quoterightn", 0x0149}, {"quotesinglbase", 0x201A}, {"quotesingle", 0x0027}, {"r", 0x0072}, {"racute", 0x0155},
    {"rcaron", 0x0159}, {"rcedilla", 0x0157}, {"rcommaaccent", 0x0157}, {"registered", 0x00AE}, {"ring", 0x02DA},
    {"s", 0x0073}, {"sacute", 0x015B}, {"scaron", 0x0161}, {"scedilla", 0x015F}, {"scircumflex", 0x015D},
    {"section", 0x00A7}, {"semicolon", 0x003B}, {"seven", 0x0037}, {"sfthyphen", 0x00AD}, {"six", 0x0036},
    {"slash", 0x002F}, {"slong", 0x017F}, {"softhyphen", 0x00AD}, {"space", 0x0020}, {"spacehackarabic", 0x0020},
    {"sterling", 0x00A3}, {"t", 0x0074}, {"tbar", 0x0167}, {"tcaron", 0x0165}, {"tcedilla", 0x0163},
    {"tcommaaccent", 0x0163}, {"thorn", 0x00FE}, {"three", 0x0033}, {"threequarters", 0x00BE}, {"tilde", 0x02DC},
    {"trademark", 0x2122}, {"two", 0x0032}, {"u", 0x0075}, {"uacute", 0x00FA}, {"ubreve", 0x016D},
    {"ucircumflex", 0x00FB}, {"udblacute", 0x0171}, {"udieresis", 0x00FC}, {"ugrave", 0x00F9},
    {"uhungarumlaut", 0x0171}, {"umacron", 0x016B}, {"underscore", 0x005F}, {"uogonek", 0x0173}, {"uring", 0x016F},
    {"utilde", 0x0169}, {"v", 0x0076}, {"verticalbar", 0x007C}, {"w", 0x0077}, {"wcircumflex", 0x0175},
    {"x", 0x0078}, {"y", 0x0079}, {"yacute", 0x00FD}, {"ycircumflex", 0x0177}, {"ydieresis", 0x00FF},
    {"yen", 0x00A5}, {"z", 0x007A}, {"zacute", 0x017A}, {"zcaron", 0x017E}, {"zdot", 0x017C}, {"zdotaccent", 0x017C},
    {"zero", 0x0030},
};
// clang-format on

bool is_hex(const QByteArray& digits) {
    // The empty check matters because all_of is true for an empty range. Callers test this before
    // toULong, which they call without an ok flag, so a conversion failure would otherwise look
    // like the value 0.
    return !digits.isEmpty() && std::all_of(digits.cbegin(), digits.cend(), [](char c) {
        // Lowercase digits are refused, so "uni00E9" is read as a code and "uni00e9" gives 0.
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    });
}

// A code point that text may carry: not a surrogate, not beyond Unicode.
char32_t usable(unsigned long code) {
    // 0 is refused along with the surrogates D800 to DFFF because callers read a result of 0 as
    // "no character". Six hexadecimal digits can reach FFFFFF, hence the upper bound.
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return char32_t(code);
}

}  // namespace

// Tries the list first and the numeric forms after it, on the part of the name before its first
// dot.
char32_t unicode_of_glyph_name(const QByteArray& full_name) {
    const qsizetype dot = full_name.indexOf('.');
    // "a.sc" becomes "a". A name that begins with the dot, such as ".notdef", becomes empty and
    // gives 0 on the next line.
    const QByteArray name = dot < 0 ? full_name : full_name.left(dot);
    // An underscore joins the parts of a ligature, which a single char32_t cannot hold. The test
    // follows the suffix cut, so an underscore after the dot does no harm.
    if (name.isEmpty() || name.contains('_')) return 0;
    const auto found = std::lower_bound(std::begin(kGlyphList), std::end(kGlyphList), name,
                                        [](const GlyphName& entry, const QByteArray& wanted) {
                                            // strcmp must order names just as the table is sorted:
                                            // by byte, with capitals before small letters, so
                                            // "Zdotaccent" comes before "a".
                                            return std::strcmp(entry.name, wanted.constData()) < 0;
                                        });
    // lower_bound gives the first row not less than the name, which need not be equal: "Lx" lands
    // on "M". The end test must come first, since a name past the last row has no row to compare.
    if (found != std::end(kGlyphList) && name == found->name) return found->code;
    // Exactly four digits after the prefix: "uni20AC" gives 0x20AC. A longer run such as
    // "uni00410042" does not match and ends at 0.
    if (name.startsWith("uni") && name.size() == 7 && is_hex(name.mid(3)))
        return usable(name.mid(3).toULong(nullptr, 16));
    // Four to six digits after the "u", so "u1F600" gives 0x1F600. A seven-character "uni" name
    // cannot slip in here, because its "n" is not a hexadecimal digit.
    if (name.startsWith('u') && name.size() >= 5 && name.size() <= 7 && is_hex(name.mid(1)))
        return usable(name.mid(1).toULong(nullptr, 16));
    return 0;
}

namespace {

// The font as NamedCodes describes it, or nothing (it has /ToUnicode, or no /Differences).
std::optional<NamedCodes> named_codes(FileObjects& file, const PdfValue& font) {
    // A font with its own Unicode map needs no guess from names, so it is left out before anything
    // else is read.
    if (font.entry("ToUnicode")) return std::nullopt;
    const PdfValue* subtype = font.entry("Subtype");
    if (!subtype || !subtype->is(PdfValue::Kind::Name)) return std::nullopt;
    // These are the simple font types, whose codes are one byte. Composite fonts (Type0) use codes
    // of another shape, which the 0 to 255 table could not describe.
    if (subtype->text != "Type1" && subtype->text != "Type3" && subtype->text != "TrueType" &&
        subtype->text != "MMType1")
        return std::nullopt;
    const PdfValue* encoding = font.entry("Encoding");
    if (!encoding) return std::nullopt;
    // Kept in a local because the /Differences pointer taken from it is used until the loop ends.
    // /Encoding may also be just the name of a predefined encoding, which has no /Differences.
    const PdfValue dictionary = file.resolved(*encoding);
    const PdfValue* differences = dictionary.entry("Differences");
    if (!differences) return std::nullopt;
    NamedCodes codes;
    int code = 0;
    // The array mixes numbers and names: a number sets the code, and each name takes the current
    // code and moves it on by one. [39 /quotesingle 96 /grave /acute] gives 39 quotesingle, 96
    // grave and 97 acute.
    for (const PdfValue& entry : file.resolved(*differences).items) {
        const PdfValue item = file.resolved(entry);
        if (item.is(PdfValue::Kind::Number)) {
            // A code beyond one byte names nothing here, nor do the names after it until the next code.
            code = item.number >= 0 && item.number <= 255 ? int(item.number) : 256;
        } else if (item.is(PdfValue::Kind::Name) && !item.text.isEmpty()) {
            // insert replaces, so when the array names a code twice the later name wins.
            if (code <= 255) codes.names.insert(code, item.text);
            // 256 is a resting value meaning "out of range": after code 255 the count stops there,
            // and names are skipped until a number from 0 to 255 sets it again. The cap also keeps
            // a long array from overflowing the int.
            code = std::min(code + 1, 256);
        }
    }
    // An array that gave no names is treated like a font without one, so callers never get an
    // empty table.
    if (codes.names.isEmpty()) return std::nullopt;
    return codes;
}

// A page tree deeper than this is taken as broken.
constexpr int kDeepestInheritance = 32;

}  // namespace

// The pointer may be null: of_page checks it before anything else, and font and collect rely on
// that check.
NamedCodeFonts::NamedCodeFonts(std::shared_ptr<FileObjects> file) : file_(std::move(file)) {}

// Answers from the cache when the entry is a reference, and otherwise reads the font through
// named_codes.
std::optional<NamedCodes> NamedCodeFonts::font(const PdfValue& entry) {
    // A font written directly into the resources has no object number to serve as a key, so it is
    // read anew each time.
    if (!entry.is(PdfValue::Kind::Reference)) return named_codes(*file_, entry);
    const ObjectRef ref{entry.object, entry.generation};
    {
        const QMutexLocker lock(&mutex_);
        // The stored value is itself optional: a hit holding nothing means the font was read and
        // found unsuitable, and it is returned as such without another read.
        if (const auto known = fonts_.constFind(ref); known != fonts_.cend()) return *known;
    }
    std::optional<NamedCodes> codes = named_codes(*file_, file_->object(ref));
    // Locked again only for the insert. Another thread may have stored the same font meanwhile;
    // overwriting it with an equal result is harmless.
    const QMutexLocker lock(&mutex_);
    fonts_.insert(ref, codes);
    return codes;
}

// Appends the usable fonts of one resource dictionary to `out`, then calls itself for the forms
// found there. A font reached both from the page and from a form is appended twice, which does not
// change what unicode_by_names answers.
void NamedCodeFonts::collect(const PdfValue& resources, QList<NamedCodes>& out, int depth) {
    if (const PdfValue* fonts = resources.entry("Font")) {
        for (const PdfValue& font_entry : file_->resolved(*fonts).items)
            if (std::optional<NamedCodes> codes = font(font_entry)) out.append(std::move(*codes));
    }
    // Form objects the page draws carry fonts of their own; one level down is where producers put them.
    if (depth > 0) return;
    const PdfValue* xobjects = resources.entry("XObject");
    if (!xobjects) return;
    for (const PdfValue& xobject : file_->resolved(*xobjects).items) {
        const PdfValue form = file_->resolved(xobject);
        const PdfValue* subtype = form.entry("Subtype");
        // /XObject also holds images, which have no fonts to offer.
        if (!subtype || subtype->text != "Form") continue;
        // A form without /Resources of its own adds nothing; the page's fonts are already in the
        // list.
        if (const PdfValue* form_resources = form.entry("Resources"))
            collect(file_->resolved(*form_resources), out, depth + 1);
    }
}

// Takes the mutex itself, and QMutex is not recursive by default, so a caller must not hold it. An
// empty list is a real answer, distinct from nothing.
std::optional<QList<NamedCodes>> NamedCodeFonts::known(int page) {
    const QMutexLocker lock(&mutex_);
    if (const auto found = pages_.constFind(page); found != pages_.cend()) return *found;
    return std::nullopt;
}

// Checks the cache, reads without the lock, then stores the answer, even an empty one, so a page
// that could not be read is not tried again.
QList<NamedCodes> NamedCodeFonts::of_page(int page) {
    // These cases return before the cache, so no entry is made for them.
    if (!file_ || page < 0) return {};
    if (std::optional<QList<NamedCodes>> read = known(page)) return *read;
    QList<NamedCodes> fonts;
    if (const std::optional<ObjectRef> ref = file_->page(page)) {
        // The climb starts at the page itself, so its own /Resources win over an ancestor's. The
        // depth limit also ends a /Parent chain that loops back on itself.
        PdfValue node = file_->object(*ref);
        // /Resources may be inherited from the page tree.
        for (int depth = 0; depth < kDeepestInheritance && node.is_dictionary() && !node.entry("Resources");
             ++depth) {
            const PdfValue* parent = node.entry("Parent");
            // `parent` points into `node`, so the new value has to be complete before `node` is
            // overwritten; the conditional expression yields a temporary that ensures this.
            node = parent ? file_->resolved(*parent) : PdfValue();
        }
        if (const PdfValue* resources = node.entry("Resources"))
            collect(file_->resolved(*resources), fonts, 0);
    }
    const QMutexLocker lock(&mutex_);
    pages_.insert(page, fonts);
    return fonts;
}

// Compares characters, not names: one font saying "Dcroat" and another "Dslash" agree on 0x0110.
char32_t unicode_by_names(const QList<NamedCodes>& fonts, int code) {
    char32_t found = 0;
    for (const NamedCodes& font : fonts) {
        const auto name = font.names.constFind(code);
        // A font that does not name the code has no say, and does not count as disagreeing.
        if (name == font.names.constEnd()) continue;
        const char32_t unicode = unicode_of_glyph_name(*name);
        // One unlisted name is enough to give up, even when other fonts know the code: the caller
        // passes no font, so the text could belong to that one. If code 76 is "L" in one font and
        // "l" in another, the answer is 0 as well.
        if (unicode == 0 || (found != 0 && found != unicode)) return 0;
        found = unicode;
    }
    return found;
}

}  // namespace pelmar::detail
