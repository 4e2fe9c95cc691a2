/*
 * Checks the frame of a PDF file: header, trailer, object count, and the filters and external-data
 * keys of its streams. run() reads the header from the stored bytes when there are any, goes on to
 * the trailer, which is looked at both as bytes and as a parsed dictionary, and then takes the
 * objects one by one. A stream is judged by its dictionary; an object stream is also decoded, when
 * the stored bytes are at hand, so that the syntax scan can see the objects inside.
 */
#include "fixer/rules/file_structure.h"

#include <exception>
#include <string>

#include "fixer/rules/families.h"
#include "fixer/rules/syntax_scan.h"

namespace nuvra::fixer::rules {
namespace {

constexpr std::int64_t kMaxIndirectObjects = 8388607;

const RuleRef kRules[] = {
    {"6.1.2", 1},   {"6.1.2", 2},   {"6.1.3", 1},   {"6.1.3", 2},   {"6.1.3", 3},
    {"6.1.4", 2},   {"6.1.6", 1},   {"6.1.6", 2},   {"6.1.7.1", 1}, {"6.1.7.1", 2},
    {"6.1.7.1", 3}, {"6.1.7.2", 1}, {"6.1.9", 1},   {"6.1.13", 1},  {"6.1.13", 2},
    {"6.1.13", 3},  {"6.1.13", 4},  {"6.1.13", 5},  {"6.1.13", 7},
};

bool isEol(char c) { return c == '\n' || c == '\r'; }

// The length of the end-of-line at `at` (CR LF, LF or CR), 0 when there is none.
std::size_t eolAt(std::string_view s, std::size_t at) {
    if (at >= s.size() || !isEol(s[at])) return 0;
    return s[at] == '\r' && at + 1 < s.size() && s[at + 1] == '\n' ? 2 : 1;
}

// "%PDF-1.n" and one end-of-line, then a comment line whose first four bytes are above 127.
void checkHeader(std::string_view s, Findings& findings) {
    // The version digit is the eighth byte, so the file must be longer than that and the
    // end-of-line must start at offset 8.
    const bool version = s.size() > 8 && s.starts_with("%PDF-1.") && s[7] >= '0' && s[7] <= '7';
    const std::size_t eol = version ? eolAt(s, 8) : 0;
    // A second end-of-line right after the first is a fault too: "%PDF-1.4" LF LF has one at 8 and
    // another at 9.
    if (!version || eol == 0 || eolAt(s, 8 + eol) != 0) {
        findings.report("6.1.2", 1, {}, std::string(s.substr(0, std::min<std::size_t>(s.size(), 8))));
        if (!version) return; // no header: where its comment should be is unknown
    }
    // Skips the rest of the header line and any blank lines, so a blank line reported above does
    // not also count as a lacking binary comment.
    std::size_t line = 8;
    while (line < s.size() && !isEol(s[line])) ++line;
    while (line < s.size() && isEol(s[line])) ++line;
    bool binary = line + 4 < s.size() && s[line] == '%';
    // The cast matters where char is signed: a byte such as 0xE2 would be negative and fail the
    // comparison.
    for (std::size_t i = 1; binary && i <= 4; ++i)
        binary = static_cast<unsigned char>(s[line + i]) > 127;
    if (!binary) findings.report("6.1.2", 2);
}

void checkTrailer(CheckContext& context, Findings& findings) {
    std::string_view s = context.bytes();
    // The last marker counts, since a file with incremental updates holds several.
    const std::size_t eof = s.rfind("%%EOF");
    if (eof == std::string_view::npos) {
        findings.report("6.1.3", 3, {}, "no %%EOF");
    } else {
        const std::size_t after = eof + 5;
        // Nothing or one end-of-line may follow: with CR LF, 2 bytes remain and eolAt() gives 2,
        // while LF LF leaves 2 but gives 1 and is reported.
        if (s.size() > after && eolAt(s, after) != s.size() - after)
            findings.report("6.1.3", 3, {}, std::to_string(s.size() - after) + " bytes after %%EOF");
    }
    Object trailer = context.doc().trailer();
    Object id = trailer.getKey("/ID");
    bool identified = id.isArray() && id.getArrayNItems() == 2;
    for (int i = 0; identified && i < 2; ++i)
        identified = id.getArrayItem(i).isString() && !id.getArrayItem(i).getStringValue().empty();
    if (!identified) findings.report("6.1.3", 1);
    if (trailer.hasKey("/Encrypt") || context.doc().isEncrypted()) findings.report("6.1.3", 2);
}

// Filters and external data of one stream, and the syntax of the objects an object stream holds.
void checkStream(CheckContext& context, Object stream, Findings& findings) {
    const int number = objectNumber(stream);
    Object dict = stream.getDict();
    if (hasExternalStreamKeys(dict)) findings.report("6.1.7.1", 3, {number, 0});
    Object filter = dict.getKey("/Filter");
    Object parms = dict.getKey("/DecodeParms");
    auto checkFilter = [&](Object name, Object own) {
        // An entry that is not a name is written out in PDF syntax, which matches no allowed
        // filter and shows up in the finding.
        std::string text = name.isName() ? name.getName() : name.unparse();
        if (!isAllowedStreamFilter(text, own)) findings.report("6.1.7.2", 1, {number, 0}, text);
    };
    if (filter.isArray()) {
        for (int i = 0, n = filter.getArrayNItems(); i < n; ++i)
            checkFilter(filter.getArrayItem(i),
                        parms.isArray() && i < parms.getArrayNItems() ? parms.getArrayItem(i)
                                                                     : Object::newNull());
    } else if (!filter.isNull()) {
        checkFilter(filter, parms.isArray() ? Object::newNull() : parms);
    }
    if (dict.getKey("/Type").isNameAndEquals("/ObjStm") && !context.bytes().empty()) {
        auto data = context.doc().decodeStream(stream);
        if (data) scanObjectStreamSyntax(*data, number, findings);
    }
}

void run(CheckContext& context, Findings& findings) {
    std::string_view bytes = context.bytes();
    if (!bytes.empty()) {
        checkHeader(bytes, findings);
        context.markSyntaxScanPlace(findings);
    }
    checkTrailer(context, findings);
    const auto& objects = context.objects();
    if (static_cast<std::int64_t>(objects.size()) > kMaxIndirectObjects)
        findings.report("6.1.13", 7, {}, std::to_string(objects.size()) + " objects");
    for (Object object : objects) {
        // One try per object, so a damaged stream does not stop the rest; findings it already gave
        // stay.
        try {
            if (object.isStream()) checkStream(context, object, findings);
        } catch (const std::exception&) {
            // A stream the library cannot read is left to the rules that read its data.
        }
    }
}

} // namespace

bool hasExternalStreamKeys(Object streamDict) {
    return streamDict.hasKey("/F") || streamDict.hasKey("/FFilter") ||
           streamDict.hasKey("/FDecodeParms");
}

// Exact match on full names, so /LZWDecode and abbreviations such as /Fl are refused. The
// parameters matter for /Crypt alone: no Name or /Identity passes, another Name fails.
bool isAllowedStreamFilter(std::string_view filter, Object decodeParms) {
    static constexpr std::string_view kAllowed[] = {
        "/ASCIIHexDecode", "/ASCII85Decode", "/FlateDecode", "/RunLengthDecode",
        "/CCITTFaxDecode", "/JBIG2Decode",   "/DCTDecode",   "/JPXDecode",
    };
    for (std::string_view allowed : kAllowed)
        if (filter == allowed) return true;
    if (filter != "/Crypt") return false;
    // Without a Name the crypt filter is Identity.
    Object name = decodeParms.isDictionary() ? decodeParms.getKey("/Name") : Object::newNull();
    return name.isNull() || name.isNameAndEquals("/Identity");
}

const Family& fileStructureFamily() {
    static const Family family{"file structure", kRules, run};
    return family;
}

} // namespace nuvra::fixer::rules
