#include "bridge/detail/glyph_names.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>

#include "bridge/detail/qpdf_objects.h"
#include "bridge/detail/qpdf_rewrite.h"
#include "support/logging/log_categories.h"

namespace pelmar::detail {

namespace {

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
    return !digits.isEmpty() && std::all_of(digits.cbegin(), digits.cend(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    });
}

// A code point that text may carry: not a surrogate, not beyond Unicode.
char32_t usable(unsigned long code) {
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return char32_t(code);
}

}  // namespace

char32_t unicode_of_glyph_name(const QByteArray& full_name) {
    const qsizetype dot = full_name.indexOf('.');
    const QByteArray name = dot < 0 ? full_name : full_name.left(dot);
    if (name.isEmpty() || name.contains('_')) return 0;
    const auto found = std::lower_bound(std::begin(kGlyphList), std::end(kGlyphList), name,
                                        [](const GlyphName& entry, const QByteArray& wanted) {
                                            return std::strcmp(entry.name, wanted.constData()) < 0;
                                        });
    if (found != std::end(kGlyphList) && name == found->name) return found->code;
    if (name.startsWith("uni") && name.size() == 7 && is_hex(name.mid(3)))
        return usable(name.mid(3).toULong(nullptr, 16));
    if (name.startsWith('u') && name.size() >= 5 && name.size() <= 7 && is_hex(name.mid(1)))
        return usable(name.mid(1).toULong(nullptr, 16));
    return 0;
}

namespace {

// How long the qpdf program may take to write out a file's objects.
constexpr int kFontsReadTimeoutMs = 30000;

QString name_of(const QJsonValue& value) {
    const QString name = value.toString();
    return name.startsWith(u'/') ? name.mid(1) : QString();
}

// The font as NamedCodes describes it, or nothing (it has /ToUnicode, or no /Differences).
std::optional<NamedCodes> named_codes(const JsonObjects& objects, const QJsonObject& font) {
    if (font.contains(QStringLiteral("/ToUnicode"))) return std::nullopt;
    const QString subtype = name_of(objects.key(font, "/Subtype"));
    if (subtype != u"Type1" && subtype != u"Type3" && subtype != u"TrueType" && subtype != u"MMType1")
        return std::nullopt;
    const QJsonValue encoding = objects.key(font, "/Encoding");
    if (!encoding.isObject()) return std::nullopt;
    NamedCodes codes;
    int code = 0;
    for (const QJsonValue& entry : objects.key(encoding.toObject(), "/Differences").toArray()) {
        const QJsonValue item = objects.resolved(entry);
        if (item.isDouble()) {
            code = item.toInt();
        } else if (const QString name = name_of(item); !name.isEmpty()) {
            if (code >= 0 && code <= 255) codes.names.insert(code, name.toLatin1());
            ++code;
        }
    }
    if (codes.names.isEmpty()) return std::nullopt;
    return codes;
}

void collect_fonts(const JsonObjects& objects, const QJsonObject& resources, QList<NamedCodes>& out,
                   int depth) {
    const QJsonObject fonts = objects.key(resources, "/Font").toObject();
    for (const QJsonValue& font : fonts) {
        if (std::optional<NamedCodes> codes = named_codes(objects, objects.resolved(font).toObject()))
            out.append(std::move(*codes));
    }
    // Form objects the page draws carry fonts of their own; one level down is where producers put them.
    if (depth > 0) return;
    for (const QJsonValue& xobject : objects.key(resources, "/XObject").toObject()) {
        const QJsonObject form = objects.resolved(xobject).toObject();
        if (name_of(objects.key(form, "/Subtype")) == u"Form")
            collect_fonts(objects, objects.key(form, "/Resources").toObject(), out, depth + 1);
    }
}

}  // namespace

namespace {

// The qpdf program's JSON of a file, kept for the next page of the same file: a document of Type 3 pages asks
// page after page.
struct ReadFile {
    QString path;
    QDateTime modified;
    qint64 size = -1;
    QJsonObject json;
};

std::optional<QJsonObject> read_json(const QString& path) {
    static QMutex mutex;
    static ReadFile last;
    const QFileInfo info(path);
    QMutexLocker lock(&mutex);
    if (last.path == path && last.modified == info.lastModified() && last.size == info.size())
        return last.json;
    const QString program = qpdf_program();
    if (program.isEmpty()) return std::nullopt;
    QProcess qpdf;
    qpdf.setProcessChannelMode(QProcess::SeparateChannels);
    qpdf.start(program, {QStringLiteral("--json=2"), QStringLiteral("--json-key=pages"),
                         QStringLiteral("--json-key=qpdf"), QStringLiteral("--"), path});
    if (!qpdf.waitForFinished(kFontsReadTimeoutMs) || qpdf.exitStatus() != QProcess::NormalExit ||
        (qpdf.exitCode() != 0 && qpdf.exitCode() != 3)) {
        qpdf.kill();
        qpdf.waitForFinished();
        qCWarning(bridge_log()) << "[glyph names] cannot read the fonts of" << path;
        return std::nullopt;
    }
    last = {path, info.lastModified(), info.size(),
            QJsonDocument::fromJson(qpdf.readAllStandardOutput()).object()};
    return last.json;
}

}  // namespace

QList<NamedCodes> named_code_fonts(const QString& path, int page) {
    if (path.isEmpty() || page < 0) return {};
    const std::optional<QJsonObject> file = read_json(path);
    if (!file) return {};
    const QJsonArray sections = file->value(QStringLiteral("qpdf")).toArray();
    const JsonObjects objects(sections.size() > 1 ? sections.at(1).toObject() : QJsonObject());
    const QJsonArray pages = file->value(QStringLiteral("pages")).toArray();
    if (page >= pages.size()) return {};
    QJsonObject node = objects.resolved(pages.at(page).toObject().value(QStringLiteral("object"))).toObject();
    // /Resources may be inherited from the page tree.
    for (int depth = 0; depth < 32 && !node.isEmpty() && !node.contains(QStringLiteral("/Resources"));
         ++depth)
        node = objects.key(node, "/Parent").toObject();
    QList<NamedCodes> fonts;
    collect_fonts(objects, objects.key(node, "/Resources").toObject(), fonts, 0);
    return fonts;
}

char32_t unicode_by_names(const QList<NamedCodes>& fonts, int code) {
    char32_t found = 0;
    for (const NamedCodes& font : fonts) {
        const auto name = font.names.constFind(code);
        if (name == font.names.constEnd()) continue;
        const char32_t unicode = unicode_of_glyph_name(*name);
        if (unicode == 0 || (found != 0 && found != unicode)) return 0;
        found = unicode;
    }
    return found;
}

}  // namespace pelmar::detail
