#pragma once
// What the font checks and the font stage both decide about a font: which CMaps a reader knows,
// when a CIDFont's collection agrees with its CMap's, whether a program is embedded, when a width
// agrees with the program, which encodings and cmap subtables a TrueType font may have. The
// stage repairs by these tests and the check reports by them, so the two cannot drift apart.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fixer/fonts/programs/font_glyphs.h"
#include "fixer/pdf/document.h"

namespace nuvra::fixer::rules {

// The CMaps every reader has built in (Identity-H/V and the CJK CMaps of the Adobe
// collections). `ordering` gets the collection ("Japan1", "Identity") when asked.
bool isPredefinedCMap(std::string_view name, std::string* ordering = nullptr);

// A CIDSystemInfo dictionary read in full.
struct SystemInfo {
    std::string registry;
    std::string ordering;
    long long supplement = 0;
};
// Nothing when `value` is no dictionary or lacks one of its three entries (or has one of the
// wrong kind).
std::optional<SystemInfo> readSystemInfo(Object value);
// True when a CIDFont of collection `font` may be used with a CMap of collection `cmap` (one
// other than Identity-H/V): the same registry and ordering, and a supplement no greater than the
// CMap's.
bool collectionsAgree(const SystemInfo& font, const SystemInfo& cmap);

// The key of the embedded font program of `descriptor` ("/FontFile", "/FontFile2" or
// "/FontFile3"); empty when there is none.
std::string embeddedProgramKey(Object descriptor);

// True when a CIDFontType2 font's /CIDToGIDMap is the name Identity or a stream.
bool hasCidToGidMap(PdfDocument& doc, Object cidFont);

// True when a width of a font dictionary agrees with the program's advance (1000 units per em):
// within one unit, which rounding alone explains.
inline bool widthAgrees(double stated, double advance) {
    const double difference = stated - advance;
    return difference <= 1 && difference >= -1;
}

// The widths a simple font's dictionary gives its codes: /Widths from /FirstChar (clamped to
// 0..255), else the descriptor's /MissingWidth, else 0.
class StatedWidths {
public:
    StatedWidths(PdfDocument& doc, Object fontDict, Object descriptor);
    double operator()(int code) const;
    int first() const { return m_first; }
    int count() const { return m_count; }

private:
    mutable Object m_widths; // the library reads arrays through non-const calls
    int m_first = 0;
    int m_count = 0;
    double m_missing = 0;
};

// A subset font: six capital letters and "+" before the name (a leading slash is allowed).
bool isSubsetName(std::string_view name);

// True for a font descriptor whose Symbolic flag is set.
bool isSymbolicFont(Object descriptor);

// True when a non-symbolic TrueType font's /Encoding is one every reader applies alike:
// WinAnsiEncoding or MacRomanEncoding, as a name or as /BaseEncoding under /Differences that name
// glyphs of the Adobe Glyph List (or their uniXXXX / uXXXX[XX] forms), the latter only when the
// program has a (3,1) Microsoft Unicode cmap (`windowsUnicode`).
bool hasAllowedNonSymbolicEncoding(Object fontDict, bool windowsUnicode);
// True for a glyph name every reader maps to its character (as above).
bool isReadableGlyphName(std::string_view name);

// The cmap subtables a TrueType program needs: a non-symbolic font at least one other than
// (3,0); a symbolic font exactly one, or a (3,0) among them.
bool hasNonSymbolicCmap(const std::vector<fonts::CmapEncoding>& encodings);
bool hasSymbolicCmap(const std::vector<fonts::CmapEncoding>& encodings);

} // namespace nuvra::fixer::rules
