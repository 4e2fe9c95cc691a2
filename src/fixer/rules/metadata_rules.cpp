#include "fixer/rules/check.h"
#include "fixer/rules/families.h"

namespace nuvra::fixer::rules {
namespace {

// The value of property `name` (e.g. "pdfaid:part") written either as an attribute
// (name="2") or as an element (<name>2</name>), or nothing.
std::optional<std::string> xmpProperty(std::string_view xmp, std::string_view name) {
    for (std::size_t at = xmp.find(name); at != std::string_view::npos; at = xmp.find(name, at + 1)) {
        std::size_t after = at + name.size();
        if (after >= xmp.size()) break;
        if (at > 0 && xmp[at - 1] == '<' && xmp[after] == '>') {
            std::size_t end = xmp.find('<', after + 1);
            if (end == std::string_view::npos) break;
            return std::string(xmp.substr(after + 1, end - after - 1));
        }
        std::size_t eq = after;
        while (eq < xmp.size() && (xmp[eq] == ' ' || xmp[eq] == '\t' || xmp[eq] == '\n' || xmp[eq] == '\r')) ++eq;
        if (eq < xmp.size() && xmp[eq] == '=' && (at == 0 || xmp[at - 1] == ' ' || xmp[at - 1] == '\n' ||
                                                  xmp[at - 1] == '\t' || xmp[at - 1] == '\r')) {
            std::size_t quote = eq + 1;
            while (quote < xmp.size() && (xmp[quote] == ' ' || xmp[quote] == '\n')) ++quote;
            if (quote >= xmp.size() || (xmp[quote] != '"' && xmp[quote] != '\'')) continue;
            std::size_t end = xmp.find(xmp[quote], quote + 1);
            if (end == std::string_view::npos) break;
            return std::string(xmp.substr(quote + 1, end - quote - 1));
        }
    }
    return std::nullopt;
}

// No rule of this family is checked yet.
void run(CheckContext&, Findings&) {}

} // namespace

std::optional<Claim> readClaim(PdfDocument& doc) {
    auto root = doc.catalog();
    if (!root) return std::nullopt;
    Object metadata = root->getKey("/Metadata");
    if (!metadata.isStream()) return std::nullopt;
    auto xmp = doc.decodeStream(metadata, 16u << 20);
    if (!xmp) return std::nullopt;
    auto part = xmpProperty(*xmp, "pdfaid:part");
    auto conformance = xmpProperty(*xmp, "pdfaid:conformance");
    if (!part && !conformance) return std::nullopt;
    return Claim{part.value_or(""), conformance.value_or("")};
}

const Family& metadataFamily() {
    static const Family family{"metadata", {}, run};
    return family;
}

} // namespace nuvra::fixer::rules
