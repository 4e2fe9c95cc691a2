/*
 * Turns version texts into digit-text segments plus pre-release identifiers and ranks two parsed
 * results. parseVersion peels the text from the outside in: a leading 'v', build metadata from the
 * first '+', the pre-release from the first '-', and the remainder must be dotted digits.
 * compareVersions relies on the form the parser produces, segments without leading zeros, because
 * it compares numbers as text, length first.
 */
#include "update/version_rank.h"

#include <algorithm>

namespace nuvra::update {
namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isIdentifierChar(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
// Also true for an empty text, so a caller that needs at least one digit tests for that itself.
bool allDigits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), isDigit);
}

// Splits on '.', keeping empty parts so that "1..2" and "1." are seen as malformed.
std::vector<std::string_view> splitDots(std::string_view s) {
    // The parts are views into the caller's text and last only as long as it does. An empty text
    // gives one empty part, not an empty list.
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        size_t dot = s.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, dot - start));
        start = dot + 1;
    }
}

std::string stripLeadingZeros(std::string_view digits) {
    size_t first = digits.find_first_not_of('0');
    // "007" becomes "7", and "000" becomes "0" rather than an empty text.
    return first == std::string_view::npos ? std::string("0") : std::string(digits.substr(first));
}

// Compares two digit texts without leading zeros by numeric value.
int compareNumbers(const std::string& a, const std::string& b) {
    // Without leading zeros the longer text is the larger number: "10" beats "9" by length alone.
    // At equal length, text order is numeric order.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

// Dot-separated identifiers of [0-9A-Za-z-], none empty.
bool validIdentifiers(const std::vector<std::string_view>& ids) {
    return std::all_of(ids.begin(), ids.end(), [](std::string_view id) {
        return !id.empty() && std::all_of(id.begin(), id.end(), isIdentifierChar);
    });
}

int comparePreReleaseIdentifiers(const std::string& a, const std::string& b) {
    bool aNum = allDigits(a), bNum = allDigits(b);
    if (aNum && bNum)
        return compareNumbers(a, b);
    if (aNum != bNum)
        return aNum ? -1 : 1; // numeric identifiers rank below alphanumeric ones
    int c = a.compare(b);     // ASCII order
    return c < 0 ? -1 : (c == 0 ? 0 : 1);
}

} // namespace

Result<Version> parseVersion(std::string_view text) {
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted.append(1, '"').append(text).append(1, '"');
    std::string_view rest = text;
    if (!rest.empty() && rest.front() == 'v')
        rest.remove_prefix(1);

    // Build metadata is validated, then dropped.
    if (size_t plus = rest.find('+'); plus != std::string_view::npos) {
        if (!validIdentifiers(splitDots(rest.substr(plus + 1))))
            return fail("invalid build metadata in version " + quoted);
        // Cut before the search for '-', because build metadata may contain hyphens: "1.0+a-b" is
        // a release.
        rest = rest.substr(0, plus);
    }

    Version version;
    // Only the first '-' separates; later ones belong to identifiers, so "1.0-rc-1" has the single
    // identifier "rc-1".
    if (size_t dash = rest.find('-'); dash != std::string_view::npos) {
        auto ids = splitDots(rest.substr(dash + 1));
        if (!validIdentifiers(ids))
            return fail("invalid pre-release in version " + quoted);
        for (std::string_view id : ids) {
            // Numeric identifiers carry no leading zeros.
            if (id.size() > 1 && id.front() == '0' && allDigits(id))
                return fail("invalid pre-release in version " + quoted);
            version.preRelease.emplace_back(id);
        }
        rest = rest.substr(0, dash);
    }

    // If nothing is left, as with "v" or "-rc", the single empty part is rejected here.
    for (std::string_view segment : splitDots(rest)) {
        if (segment.empty() || !allDigits(segment))
            return fail("invalid version " + quoted);
        version.segments.push_back(stripLeadingZeros(segment));
    }
    return version;
}

int compareVersions(const Version& a, const Version& b) {
    const size_t n = std::max(a.segments.size(), b.segments.size());
    // A named string, since the references in the loop bind to it.
    const std::string zero = "0";
    for (size_t i = 0; i < n; ++i) {
        const std::string& x = i < a.segments.size() ? a.segments[i] : zero;
        const std::string& y = i < b.segments.size() ? b.segments[i] : zero;
        if (int c = compareNumbers(x, y))
            return c;
    }
    // A release ranks above any of its pre-releases.
    if (a.preRelease.empty() || b.preRelease.empty())
        return a.preRelease.empty() == b.preRelease.empty() ? 0 : (a.preRelease.empty() ? 1 : -1);
    // "1.0-rc.1" against "1.0-rc.1.2": both common identifiers are equal, so the lengths 2 and 3
    // decide and the result is -1.
    const size_t common = std::min(a.preRelease.size(), b.preRelease.size());
    for (size_t i = 0; i < common; ++i)
        if (int c = comparePreReleaseIdentifiers(a.preRelease[i], b.preRelease[i]))
            return c;
    // With equal leading identifiers, the longer list ranks higher.
    if (a.preRelease.size() == b.preRelease.size())
        return 0;
    return a.preRelease.size() < b.preRelease.size() ? -1 : 1;
}

} // namespace nuvra::update
