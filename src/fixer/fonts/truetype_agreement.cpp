/*
 * Makes a font dictionary agree with the TrueType program embedded in it, and offers two helpers
 * that write /Widths and /Encoding. agreeWithProgram settles the encoding first, because the glyph
 * a code selects, and so the width it is compared with, can depend on the names that encoding
 * gives. It gathers the disagreeing codes in a map from code to program width and hands it to
 * rewriteWidths, which rebuilds the array in one go. nameCodesByToUnicode stands apart from this
 * path: it builds an encoding from the font's /ToUnicode and reads no font program.
 */
#include "fixer/fonts/truetype_agreement.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "fixer/fonts/encodings/encodings.h"
#include "fixer/fonts/encodings/glyph_tables.h"
#include "fixer/fonts/encodings/to_unicode.h"
#include "fixer/fonts/programs/truetype_codes.h"
#include "fixer/pdf/objects.h"
#include "fixer/rules/font_rules.h"

namespace nuvra::fixer::fonts {
namespace {

// WinAnsiEncoding with /Differences giving each code the glyph name it has now, in a form every
// reader maps to its character; null when some code's name has no such form.
Object winAnsiEncodingFor(const CodeNames& names) {
    Object differences = Object::newArray();
    // Minus 2 is no code's predecessor, so the first difference writes its number even at code 0;
    // with -1, code 0 would look like the continuation of a run.
    int previous = -2;
    for (int code = 0; code < 256; ++code) {
        const std::string& name = names[static_cast<std::size_t>(code)];
        // Codes left out take WinAnsi's own name, so a code that had no name before may gain one.
        if (name.empty() || name == ".notdef" ||
            name == encodingGlyphName(BaseEncoding::WinAnsi, code))
            continue;
        std::string readable = name;
        if (!rules::isReadableGlyphName(readable)) {
            const char32_t unicode = unicodeForGlyphName(name);
            // One name with no known character gives up the whole encoding; leaving just that code
            // out would let WinAnsi's name for it show through.
            if (unicode == 0) return Object::newNull();
            readable = glyphNameForUnicode(unicode);
        }
        // A number in /Differences starts a run of consecutive codes, so it is written only where
        // a run begins: changes at 65, 66 and 70 give 65, two names, 70, one name.
        if (previous != code - 1) differences.appendItem(Object::newInteger(code));
        differences.appendItem(Object::newName("/" + readable));
        previous = code;
    }
    // The caller tells this plain name from a dictionary by isName and accepts it even without a
    // (3,1) map.
    if (differences.getArrayNItems() == 0) return Object::newName("/WinAnsiEncoding");
    Object encoding = Object::newDictionary();
    encoding.replaceKey("/Type", Object::newName("/Encoding"));
    encoding.replaceKey("/BaseEncoding", Object::newName("/WinAnsiEncoding"));
    encoding.replaceKey("/Differences", differences);
    return encoding;
}

} // namespace

void rewriteWidths(Object fontDict, const rules::StatedWidths& stated,
                   const std::map<int, std::int64_t>& wanted) {
    // begin and rbegin below need at least one entry; with none the dictionary stays untouched.
    if (wanted.empty()) return;
    const int count = stated.count();
    int first = stated.first();
    // With no stated widths both ends start at the lowest wanted code, so stated.first() cannot
    // stretch the array. Otherwise the range grows to cover both sides: stated 32 to 34 with
    // wanted 30 and 40 becomes 30 to 40.
    int last = count > 0 ? first + count - 1 : wanted.begin()->first;
    if (count == 0) first = wanted.begin()->first;
    first = std::min(first, wanted.begin()->first);
    last = std::max(last, wanted.rbegin()->first);
    Object rebuilt = Object::newArray();
    for (int code = first; code <= last; ++code) {
        auto found = wanted.find(code);
        if (found != wanted.end()) {
            rebuilt.appendItem(Object::newInteger(found->second));
        } else {
            // Reached also for codes that only the widening brought in, so stated is asked about
            // codes outside its own range.
            const double width = stated(code);
            rebuilt.appendItem(width == std::floor(width)
                                   ? Object::newInteger(static_cast<long long>(width))
                                   : Object::newReal(width, 3));
        }
    }
    // /Widths is indexed from /FirstChar, so the three keys change together; a new array under the
    // old /FirstChar would shift the widths to other codes.
    fontDict.replaceKey("/FirstChar", Object::newInteger(first));
    fontDict.replaceKey("/LastChar", Object::newInteger(last));
    fontDict.replaceKey("/Widths", rebuilt);
}

// The checks up to the program's size come before the first change to the font. After them the
// encoding may be replaced even when the program turns out to have no metrics, and
// encodingRewritten reports that.
TrueTypeAgreement agreeWithProgram(PdfDocument& doc, Object fontDict,
                                   const std::set<std::uint32_t>* shownCodes) {
    TrueTypeAgreement result;
    auto descriptor = resolveDictionary(fontDict.getKey("/FontDescriptor"));
    if (!descriptor || !descriptor->isDictionary()) return result;
    auto file = resolveStream(descriptor->getKey("/FontFile2"));
    if (!file || !file->isStream()) return result;
    auto program = doc.decodeStream(*file);
    // A TrueType file opens with a 12-byte header, so anything shorter cannot hold a table
    // directory.
    if (!program || program->size() < 12) return result;
    const bool symbolic = rules::isSymbolicFont(*descriptor);

    // Non-symbolic fonts read their codes through their encoding (StandardEncoding without one).
    const CodeNames standard = baseEncodingNames(BaseEncoding::Standard);
    CodeNames names = symbolic ? CodeNames{} : resolveCodeNames(fontDict, standard);
    if (!symbolic) {
        const bool windowsUnicode = FontGlyphs(*program, CmapKind::WindowsUnicode).hasMap();
        if (!rules::hasAllowedNonSymbolicEncoding(fontDict, windowsUnicode)) {
            Object encoding = winAnsiEncodingFor(names);
            // Differences need the (3,1) map; WinAnsiEncoding alone does not.
            if (!encoding.isNull() && (encoding.isName() || windowsUnicode)) {
                fontDict.replaceKey("/Encoding", encoding);
                // Read again so that the widths below are compared through the encoding now in the
                // dictionary, not the one just replaced.
                names = resolveCodeNames(fontDict, standard);
                result.encodingRewritten = true;
            }
        }
    }

    const TrueTypeCodes codes(*program, symbolic, names);
    if (!codes.hasMetrics()) return result; // nothing to compare with
    const rules::StatedWidths stated(doc, fontDict, *descriptor);
    const int first = stated.first();
    const int count = stated.count();

    // Codes compared: those of /Widths with a glyph, and every shown code (a missing one draws
    // .notdef).
    std::map<int, std::int64_t> wanted;
    for (int code = 0; code < 256; ++code) {
        const std::uint32_t glyph = codes.glyphFor(code);
        // Without shownCodes this is false for every code, which leaves only the listed codes that
        // have a glyph to compare.
        const bool shown = shownCodes && shownCodes->contains(static_cast<std::uint32_t>(code));
        if (glyph == 0 && shown) result.missing.push_back(static_cast<std::uint32_t>(code));
        const bool listed = code >= first && code < first + count;
        if (!shown && (glyph == 0 || !listed)) continue;
        const std::int64_t width = codes.widthOf(glyph);
        if (!rules::widthAgrees(stated(code), static_cast<double>(width))) wanted[code] = width;
    }
    if (wanted.empty()) return result;

    rewriteWidths(fontDict, stated, wanted);
    // Counts the codes corrected, not the entries written, which can be more.
    result.widthsRewritten = static_cast<int>(wanted.size());
    return result;
}

// The encoding is put in place only after the loop has named every shown code, so a false return
// leaves the font as it was.
bool nameCodesByToUnicode(PdfDocument& doc, Object fontDict,
                          const std::set<std::uint32_t>& shownCodes) {
    auto stream = resolveStream(fontDict.getKey("/ToUnicode"));
    if (!stream || !stream->isStream()) return false;
    auto decoded = doc.decodeStream(*stream);
    if (!decoded) return false;
    const CodeUnicodeMap map = parseToUnicode(*decoded);
    Object differences = Object::newArray();
    for (std::uint32_t code : shownCodes) {
        auto found = map.find(code);
        // A simple font's codes are single bytes, so a code above 255 cannot be named here; a
        // mapping to 0 counts as no character.
        if (code > 255 || found == map.end() || found->second == 0) return false;
        // Each name gets its own code number, which /Differences allows even within a run, so no
        // track of the previous code is needed.
        differences.appendItem(Object::newInteger(code));
        differences.appendItem(Object::newName("/" + glyphNameForUnicode(found->second)));
    }
    Object encoding = Object::newDictionary();
    encoding.replaceKey("/Type", Object::newName("/Encoding"));
    encoding.replaceKey("/BaseEncoding", Object::newName("/WinAnsiEncoding"));
    encoding.replaceKey("/Differences", differences);
    fontDict.replaceKey("/Encoding", encoding);
    return true;
}

} // namespace nuvra::fixer::fonts
