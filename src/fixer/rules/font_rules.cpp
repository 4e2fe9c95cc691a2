#include "fixer/rules/font_rules.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <exception>
#include <list>
#include <map>
#include <optional>
#include <set>

#include <qpdf/Buffer.hh>

#include "fixer/assets/assets.h"
#include "fixer/content/tokens.h"
#include "fixer/fonts/cid_widths.h"
#include "fixer/fonts/encodings/encodings.h"
#include "fixer/fonts/programs/cid_to_gid.h"
#include "fixer/fonts/programs/program_widths.h"
#include "fixer/fonts/programs/truetype_codes.h"
#include "fixer/fonts/type1_agreement.h"
#include "fixer/rules/families.h"
#include "fixer/rules/font_dictionaries.h"

namespace nuvra::fixer::rules {
namespace {

constexpr RuleRef kRules[] = {
    {"6.1.13", 10},
    {"6.2.11.2", 1},   {"6.2.11.2", 2},   {"6.2.11.2", 3},   {"6.2.11.2", 4},
    {"6.2.11.2", 5},   {"6.2.11.2", 6},   {"6.2.11.2", 7},   {"6.2.11.3.1", 1},
    {"6.2.11.3.2", 1}, {"6.2.11.3.3", 1}, {"6.2.11.3.3", 2}, {"6.2.11.3.3", 3},
    {"6.2.11.4.1", 1}, {"6.2.11.4.1", 2}, {"6.2.11.4.2", 1}, {"6.2.11.4.2", 2},
    {"6.2.11.5", 1},
    {"6.2.11.6", 1},   {"6.2.11.6", 2},   {"6.2.11.6", 3},   {"6.2.11.6", 4},
};

constexpr std::array<std::string_view, 14> kStandard14 = {
    "Times-Roman",  "Times-Bold",        "Times-Italic",     "Times-BoldItalic",
    "Helvetica",    "Helvetica-Bold",    "Helvetica-Oblique", "Helvetica-BoldOblique",
    "Courier",      "Courier-Bold",      "Courier-Oblique",  "Courier-BoldOblique",
    "Symbol",       "ZapfDingbats"};

std::string nameOf(Object value) { return value.isName() ? value.getName() : std::string(); }

std::string codeText(std::uint32_t code, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "code 0x%0*X", digits, code);
    return text;
}

// The WMode a CMap program defines ("/WMode 1 def"); 0 when it defines none.
int programWMode(std::string_view program) {
    const std::size_t at = program.find("/WMode");
    if (at == std::string_view::npos) return 0;
    std::size_t i = at + 6;
    while (i < program.size() && (program[i] == ' ' || program[i] == '\t' || program[i] == '\r' ||
                                  program[i] == '\n'))
        ++i;
    return i < program.size() && program[i] == '1' ? 1 : 0;
}

// The names of the CMaps a CMap program takes over with "usecmap".
std::vector<std::string> usedCMaps(std::string_view program) {
    std::vector<std::string> names;
    for (std::size_t at = program.find("usecmap"); at != std::string_view::npos;
         at = program.find("usecmap", at + 7)) {
        const std::size_t slash = program.rfind('/', at);
        if (slash == std::string_view::npos) continue;
        std::string_view name = program.substr(slash + 1, at - slash - 1);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\n' ||
                                 name.back() == '\r' || name.back() == '\t'))
            name.remove_suffix(1);
        names.emplace_back(name);
    }
    return names;
}

// The largest CID a CMap may map a code to.
constexpr std::uint64_t kMaxCid = 65535;

// The value of a hexadecimal string token "<...>" as a code; nothing past four bytes.
std::optional<std::uint64_t> hexCode(std::string_view token) {
    std::uint64_t value = 0;
    int digits = 0;
    for (char c : token.substr(1, token.size() >= 2 ? token.size() - 2 : 0)) {
        const int v = hexDigitValue(c);
        if (v < 0) continue; // white space inside the string
        if (++digits > 8) return std::nullopt;
        value = value << 4 | static_cast<std::uint64_t>(v);
    }
    return value;
}

// The largest CID a CMap program maps a code to: the CID of each "cidchar" and "notdefchar"
// entry, and the last CID of each "cidrange" and "notdefrange" (its first CID plus the range's
// width). Nothing when it maps none.
std::optional<std::uint64_t> largestCid(std::string_view program) {
    std::optional<std::uint64_t> largest;
    bool inRanges = false, inChars = false;
    std::vector<ContentToken> codes; // the codes read since the last CID
    scanContent(program, [&](const ContentToken& token) {
        if (token.kind == ContentToken::Kind::HexString) {
            if (inRanges || inChars) codes.push_back(token);
            return;
        }
        if (token.kind != ContentToken::Kind::Word) return;
        const std::string_view word = token.text;
        if (word == "begincidrange" || word == "beginnotdefrange") {
            inRanges = true;
        } else if (word == "begincidchar" || word == "beginnotdefchar") {
            inChars = true;
        } else if (word.starts_with("end")) {
            inRanges = inChars = false;
        } else if ((inRanges || inChars) && !word.empty() &&
                   std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            // Twelve digits are past every bound, and within the integer's range.
            std::uint64_t cid = word.size() > 12 ? kMaxCid + 1 : std::stoull(std::string(word));
            if (inRanges && codes.size() >= 2) {
                auto low = hexCode(codes[codes.size() - 2].text);
                auto high = hexCode(codes.back().text);
                if (low && high && *high > *low) cid += *high - *low;
            }
            largest = std::max(largest.value_or(0), cid);
        }
        codes.clear();
    });
    return largest;
}

// Programs larger than this are not decoded for the program checks: decoding a full CJK font
// (4 MB and more) takes longer than converting the document that holds it, which the check of
// every output must not. Latin fonts are well below this; the glyphs, widths and cmaps of larger
// programs go unchecked.
constexpr long long kMaxReadProgram = 1ll << 20;

// The size `program` decodes to, as its dictionary states it (/Length1, else /Length).
long long statedProgramSize(Object program) {
    if (!program.isStream()) return 0;
    Object dict = program.getDict();
    Object length = dict.getKey("/Length1");
    if (!length.isInteger()) length = dict.getKey("/Length");
    return length.isInteger() ? length.getIntValue() : 0;
}

class FontChecker {
public:
    FontChecker(CheckContext& context, Findings& findings)
        : m_doc(context.doc()), m_usage(context.fontUsage()), m_findings(findings) {}

    void check(const FontEntry& entry) {
        Object font = entry.font;
        const Location at{entry.object, 0};
        Object type = font.getKey("/Type");
        if (nameOf(type) != "/Font") report("6.2.11.2", 1, at, "/Type " + type.unparse());
        const std::string subtype = nameOf(font.getKey("/Subtype"));
        static constexpr std::array<std::string_view, 7> kSubtypes = {
            "/Type1", "/MMType1", "/TrueType", "/Type3", "/Type0", "/CIDFontType0",
            "/CIDFontType2"};
        if (std::find(kSubtypes.begin(), kSubtypes.end(), subtype) == kSubtypes.end()) {
            report("6.2.11.2", 2, at, "/Subtype " + font.getKey("/Subtype").unparse());
            return;
        }
        const std::string baseFont = nameOf(font.getKey("/BaseFont"));
        if (subtype != "/Type3" && baseFont.size() < 2)
            report("6.2.11.2", 3, at, "/BaseFont " + font.getKey("/BaseFont").unparse());
        if (subtype == "/Type0") return checkComposite(font, at);
        if (subtype == "/CIDFontType0" || subtype == "/CIDFontType2") return; // with its Type 0
        Object descriptor = font.getKey("/FontDescriptor");
        const std::string program = embeddedProgramKey(descriptor);
        checkSimpleDictionary(font, at, baseFont, !program.empty());
        if (subtype == "/Type3") return;
        checkFontFile3(descriptor, at);
        if (program.empty()) {
            if (!onlyInvisible(font)) report("6.2.11.4.1", 1, at, baseFont);
            return;
        }
        if (subtype == "/TrueType" && program == "/FontFile2")
            checkTrueTypeProgram(font, descriptor, at);
        else if (subtype == "/Type1" || subtype == "/MMType1")
            checkNamedProgram(font, descriptor, at, baseFont);
    }

private:
    void report(std::string_view clause, int test, Location at, std::string_view detail) {
        m_findings.report(clause, test, at, detail);
    }

    // A font whose text is known and all drawn with render mode 3 needs no program.
    bool onlyInvisible(Object font) const {
        if (!font.isIndirect()) return false;
        const QPDFObjGen key = font.getObjGen();
        if (!m_usage.known(key) || !m_usage.codes.contains(key)) return false;
        auto drawn = m_usage.drawn.find(key);
        return drawn == m_usage.drawn.end() || drawn->second.empty();
    }

    // The codes of `font` drawn visibly, when its text could be read completely.
    const std::set<std::uint32_t>* drawnCodes(Object font) const {
        if (!font.isIndirect() || !m_usage.known(font.getObjGen())) return nullptr;
        auto found = m_usage.drawn.find(font.getObjGen());
        return found == m_usage.drawn.end() ? nullptr : &found->second;
    }

    // A standard font is one of the 14 names without a program of its own: an embedded program
    // brings its own widths, which the dictionary must state.
    void checkSimpleDictionary(Object font, Location at, std::string_view baseFont, bool embedded) {
        if (baseFont.starts_with('/')) baseFont.remove_prefix(1);
        if (!embedded &&
            std::find(kStandard14.begin(), kStandard14.end(), baseFont) != kStandard14.end())
            return;
        Object first = font.getKey("/FirstChar"), last = font.getKey("/LastChar");
        if (!first.isInteger()) report("6.2.11.2", 4, at, "no /FirstChar");
        if (!last.isInteger()) report("6.2.11.2", 5, at, "no /LastChar");
        Object widths = font.getKey("/Widths");
        if (!widths.isArray()) {
            report("6.2.11.2", 6, at, "no /Widths");
        } else if (first.isInteger() && last.isInteger() &&
                   widths.getArrayNItems() != last.getIntValue() - first.getIntValue() + 1) {
            report("6.2.11.2", 6, at,
                   std::to_string(widths.getArrayNItems()) + " widths for codes " +
                       std::to_string(first.getIntValue()) + ".." +
                       std::to_string(last.getIntValue()));
        }
    }

    void checkFontFile3(Object descriptor, Location at) {
        if (!descriptor.isDictionary()) return;
        Object file = descriptor.getKey("/FontFile3");
        if (!file.isStream()) return;
        Object subtype = file.getDict().getKey("/Subtype");
        if (subtype.isNull()) return;
        const std::string name = nameOf(subtype);
        if (name != "/Type1C" && name != "/CIDFontType0C" && name != "/OpenType")
            report("6.2.11.2", 7, at, "/Subtype " + subtype.unparse());
    }

    void checkComposite(Object font, Location at) {
        Object encoding = font.getKey("/Encoding");
        std::optional<SystemInfo> cmapInfo;
        bool identity = false;
        if (encoding.isName()) {
            std::string ordering;
            if (!isPredefinedCMap(encoding.getName(), &ordering))
                report("6.2.11.3.3", 1, at, encoding.getName());
            identity = ordering == "Identity";
            if (!identity && !ordering.empty()) cmapInfo = SystemInfo{"Adobe", ordering, -1};
        } else if (encoding.isStream()) {
            checkEmbeddedCMap(encoding, at);
            cmapInfo = readSystemInfo(encoding.getDict().getKey("/CIDSystemInfo"));
        } else {
            report("6.2.11.3.3", 1, at, "/Encoding " + encoding.unparse());
        }

        Object descendants = font.getKey("/DescendantFonts");
        if (!descendants.isArray() || descendants.getArrayNItems() < 1) return;
        Object cidFont = descendants.getArrayItem(0);
        if (!cidFont.isDictionary()) return;
        const Location cidAt{cidFont.isIndirect() ? cidFont.getObjectID() : at.object, 0};
        const std::optional<SystemInfo> fontInfo = readSystemInfo(cidFont.getKey("/CIDSystemInfo"));
        // Only collections read in full are compared (a predefined CMap's supplement is not
        // known here: its registry and ordering are).
        if (cmapInfo && fontInfo &&
            (cmapInfo->supplement < 0
                 ? fontInfo->registry != cmapInfo->registry ||
                       fontInfo->ordering != cmapInfo->ordering
                 : !collectionsAgree(*fontInfo, *cmapInfo)))
            report("6.2.11.3.1", 1, cidAt,
                   fontInfo->registry + "-" + fontInfo->ordering + "-" +
                       std::to_string(fontInfo->supplement) + " under " + cmapInfo->registry +
                       "-" + cmapInfo->ordering);
        checkCidFont(font, cidFont, cidAt, identity);
    }

    void checkEmbeddedCMap(Object cmap, Location at) {
        Object dict = cmap.getDict();
        Object use = dict.getKey("/UseCMap");
        if (use.isStream() || (use.isName() && !isPredefinedCMap(use.getName())))
            report("6.2.11.3.3", 3, at, "/UseCMap " + (use.isName() ? use.getName() : "stream"));
        auto program = m_doc.decodeStream(cmap);
        if (!program) return;
        Object wmode = dict.getKey("/WMode");
        const long long stated = wmode.isInteger() ? wmode.getIntValue() : 0;
        if (stated != programWMode(*program))
            report("6.2.11.3.3", 2, at, "/WMode " + std::to_string(stated));
        for (const std::string& used : usedCMaps(*program))
            if (!isPredefinedCMap(used)) report("6.2.11.3.3", 3, at, "usecmap /" + used);
        if (auto cid = largestCid(*program); cid && *cid > kMaxCid)
            report("6.1.13", 10, at, "CID " + std::to_string(*cid));
    }

    void checkCidFont(Object type0, Object cidFont, Location at, bool identity) {
        Object type = cidFont.getKey("/Type");
        if (nameOf(type) != "/Font") report("6.2.11.2", 1, at, "/Type " + type.unparse());
        const std::string subtype = nameOf(cidFont.getKey("/Subtype"));
        if (subtype != "/CIDFontType0" && subtype != "/CIDFontType2") {
            report("6.2.11.2", 2, at, "/Subtype " + cidFont.getKey("/Subtype").unparse());
            return;
        }
        if (nameOf(cidFont.getKey("/BaseFont")).size() < 2)
            report("6.2.11.2", 3, at, "/BaseFont " + cidFont.getKey("/BaseFont").unparse());
        Object descriptor = cidFont.getKey("/FontDescriptor");
        checkFontFile3(descriptor, at);
        const std::string program = embeddedProgramKey(descriptor);
        if (program.empty()) {
            if (!onlyInvisible(type0))
                report("6.2.11.4.1", 1, at, nameOf(cidFont.getKey("/BaseFont")));
            return;
        }
        if (subtype == "/CIDFontType0") return checkCidCffProgram(type0, cidFont, at, identity);
        if (subtype != "/CIDFontType2") return;
        if (!hasCidToGidMap(m_doc, cidFont)) report("6.2.11.3.2", 1, at, "no /CIDToGIDMap");
        // The CIDs shown are known under an Identity CMap (the code is the CID).
        const std::set<std::uint32_t>* drawn = identity ? drawnCodes(type0) : nullptr;
        if (!drawn || drawn->empty() || program != "/FontFile2") return;
        const std::string_view* bytes = decodedProgram(descriptor.getKey("/FontFile2"));
        const std::optional<fonts::CidToGid> map = fonts::CidToGid::of(m_doc, cidFont);
        if (!bytes || !map) return;
        const fonts::FontGlyphs glyphs(*bytes);
        if (glyphs.glyphCount() == 0) return;

        const fonts::StatedCidWidths stated(cidFont);
        Object cidSet = descriptor.getKey("/CIDSet");
        std::string marks;
        const bool checkCidSet = cidSet.isStream() && isSubsetName(nameOf(cidFont.getKey("/BaseFont")));
        if (checkCidSet) {
            auto decoded = m_doc.decodeStream(cidSet);
            if (decoded) marks = std::move(*decoded);
        }
        for (std::uint32_t cid : *drawn) {
            const std::uint32_t glyph = map->glyphFor(cid);
            if (glyph == 0) continue; // .notdef: a rule of the text shown
            if (glyph >= glyphs.glyphCount()) {
                report("6.2.11.4.1", 2, at, "CID " + std::to_string(cid) + " selects glyph " +
                                                std::to_string(glyph) + ", past the program");
                continue;
            }
            if (checkCidSet && !(cid / 8 < marks.size() &&
                                 (static_cast<unsigned char>(marks[cid / 8]) & (0x80 >> (cid % 8)))))
                report("6.2.11.4.2", 2, at, "CID " + std::to_string(cid) + " not in /CIDSet");
            if (!stated.read || !glyphs.hasMetrics()) continue;
            checkCidWidth(at, cid, stated(cid), static_cast<double>(glyphs.widthOf(glyph)));
        }
    }

    void checkCidWidth(Location at, std::uint32_t cid, double stated, double advance) {
        if (!widthAgrees(stated, advance))
            report("6.2.11.5", 1, at, "CID " + std::to_string(cid) + ": width " +
                                          std::to_string(std::lround(stated)) + ", program " +
                                          std::to_string(std::lround(advance)));
    }

    // A CIDFontType0 with a CID-keyed CFF program: each CID drawn is a glyph of the program, with
    // the width /W or /DW states.
    void checkCidCffProgram(Object type0, Object cidFont, Location at, bool identity) {
        Object file = fonts::cidCffProgram(cidFont);
        const std::set<std::uint32_t>* drawn = identity ? drawnCodes(type0) : nullptr;
        if (!file.isStream() || !drawn || drawn->empty()) return;
        const std::string_view* bytes = decodedProgram(file);
        if (!bytes) return;
        const std::optional<fonts::ProgramWidths> program = fonts::readCffWidths(*bytes);
        if (!program || !program->cidKeyed) return;
        const fonts::StatedCidWidths stated(cidFont);
        for (std::uint32_t cid : *drawn) {
            if (cid == 0) continue; // .notdef: a rule of the text shown
            auto found = program->byCid.find(cid);
            if (found == program->byCid.end()) {
                report("6.2.11.4.1", 2, at, "CID " + std::to_string(cid) + " is no glyph of the program");
                continue;
            }
            if (stated.read) checkCidWidth(at, cid, stated(cid), found->second);
        }
    }

    void checkTrueTypeProgram(Object font, Object descriptor, Location at) {
        const std::string_view* bytes = decodedProgram(descriptor.getKey("/FontFile2"));
        if (!bytes || bytes->size() < 12) return;
        const std::vector<fonts::CmapEncoding> cmaps = fonts::cmapEncodings(*bytes);
        const bool symbolic = isSymbolicFont(descriptor);
        fonts::CodeNames names;
        if (symbolic) {
            if (font.hasKey("/Encoding")) report("6.2.11.6", 3, at, "/Encoding of a symbolic font");
            if (!hasSymbolicCmap(cmaps))
                report("6.2.11.6", 4, at, std::to_string(cmaps.size()) + " cmap subtables, no (3,0)");
        } else {
            if (!hasNonSymbolicCmap(cmaps)) report("6.2.11.6", 1, at, "no non-symbolic cmap");
            const bool windowsUnicode =
                fonts::FontGlyphs(*bytes, fonts::CmapKind::WindowsUnicode).hasMap();
            if (!hasAllowedNonSymbolicEncoding(font, windowsUnicode))
                report("6.2.11.6", 2, at, "/Encoding " + font.getKey("/Encoding").unparse());
            names = fonts::resolveCodeNames(font, fonts::baseEncodingNames(fonts::BaseEncoding::Standard));
        }
        const std::set<std::uint32_t>* drawn = drawnCodes(font);
        if (!drawn || drawn->empty()) return;
        const fonts::TrueTypeCodes codes(*bytes, symbolic, names);
        const StatedWidths stated(m_doc, font, descriptor);
        // Without /FirstChar the widths are not tied to codes (a rule of its own).
        const bool widthsStated =
            font.getKey("/FirstChar").isInteger() && font.getKey("/Widths").isArray();
        for (std::uint32_t code : *drawn) {
            const std::uint32_t glyph = codes.glyphFor(static_cast<int>(code));
            if (glyph == 0) {
                report("6.2.11.4.1", 2, at, codeText(code, 2) + " selects no glyph");
                continue;
            }
            if (!codes.hasMetrics() || !widthsStated) continue;
            const double advance = static_cast<double>(codes.widthOf(glyph));
            if (!widthAgrees(stated(static_cast<int>(code)), advance))
                report("6.2.11.5", 1, at, codeText(code, 2) + ": width " +
                                              std::to_string(static_cast<long long>(stated(static_cast<int>(code)))) +
                                              ", program " +
                                              std::to_string(static_cast<long long>(advance)));
        }
    }

    // A Type 1 or CFF program: its /CharSet, and the glyph and width of each code drawn.
    void checkNamedProgram(Object font, Object descriptor, Location at, const std::string& baseFont) {
        const std::string key = fonts::namedProgramKey(descriptor);
        if (key.empty()) return;
        const std::string_view* bytes = decodedProgram(descriptor.getKey(key));
        if (!bytes) return;
        const std::optional<fonts::ProgramWidths> program = fonts::readNamedProgram(key, *bytes);
        if (!program || program->cidKeyed || program->byName.empty()) return;
        Object charSet = descriptor.getKey("/CharSet");
        if (charSet.isString() && isSubsetName(baseFont) &&
            fonts::charSetNames(charSet.getStringValue()) != fonts::programGlyphNames(*program))
            report("6.2.11.4.2", 1, at, "/CharSet does not list the program's glyphs");
        const std::set<std::uint32_t>* drawn = drawnCodes(font);
        if (!drawn || drawn->empty()) return;
        const fonts::NamedProgramCodes codes(font, *program);
        const StatedWidths stated(m_doc, font, descriptor);
        // Without /FirstChar the widths are not tied to codes (a rule of its own).
        const bool widthsStated =
            font.getKey("/FirstChar").isInteger() && font.getKey("/Widths").isArray();
        for (std::uint32_t code : *drawn) {
            const int c = static_cast<int>(code);
            if (!codes.hasGlyph(c)) {
                report("6.2.11.4.1", 2, at, codeText(code, 2) + " selects no glyph");
                continue;
            }
            if (widthsStated && !widthAgrees(stated(c), codes.widthOf(c)))
                report("6.2.11.5", 1, at, codeText(code, 2) + ": width " +
                                              std::to_string(std::lround(stated(c))) + ", program " +
                                              std::to_string(std::lround(codes.widthOf(c))));
        }
    }

    // The decoded program of a font file, read once however many fonts share it; null when it
    // is too large to read (see kMaxReadProgram) or cannot be decoded. A catalogue font the
    // engine embedded is recognised by its zlib form and read from the catalogue: the same
    // bytes that inflating it would give.
    const std::string_view* decodedProgram(Object file) {
        if (!file.isStream() || statedProgramSize(file) > kMaxReadProgram) return nullptr;
        const QPDFObjGen key = file.getObjGen();
        auto found = m_programs.find(key);
        if (found != m_programs.end()) return found->second ? &*found->second : nullptr;
        std::optional<std::string_view> program;
        Object dict = file.getDict();
        Object filter = dict.getKey("/Filter");
        if (filter.isName() && filter.getName() == "/FlateDecode" &&
            !dict.hasKey("/DecodeParms")) {
            if (auto raw = PdfDocument::rawStreamData(file))
                if (const assets::CatalogueFont* font = assets::CatalogueFontByDeflated(*raw))
                    program = font->bytes;
        }
        if (!program) {
            if (auto decoded = m_doc.decodeStream(file)) {
                m_decoded.push_back(std::move(*decoded));
                program = m_decoded.back();
            }
        }
        const auto& stored = m_programs.emplace(key, program).first->second;
        return stored ? &*stored : nullptr;
    }

    PdfDocument& m_doc;
    const FontUsage& m_usage;
    Findings& m_findings;
    std::map<QPDFObjGen, std::optional<std::string_view>> m_programs;
    std::list<std::string> m_decoded; // the programs decoded here (stable addresses)
};

// Font dictionaries, CMaps and the TrueType programs the engine can read. Type 1 and compact
// (CFF) programs are checked for being embedded only: the engine has no reader of their glyphs.
void run(CheckContext& context, Findings& findings) {
    FontChecker checker(context, findings);
    for (const FontEntry& entry : fontDictionaries(context)) {
        try {
            checker.check(entry);
        } catch (const std::exception&) {
            // A damaged font object: the others are still checked.
        }
    }
}

} // namespace

const Family& fontFamily() {
    static const Family family{"fonts", kRules, run};
    return family;
}

} // namespace nuvra::fixer::rules
