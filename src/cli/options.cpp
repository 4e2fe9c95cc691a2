/*
 * Keeps a set of named options, fills them from the command line and formats their help listing.
 * Callers define options with addText and addFlag, run parse once, then read results through text
 * and flag by long name. Parsing writes straight into the stored options, so defaults remain
 * wherever an argument is absent and the last of repeated options wins. User mistakes come back as
 * a failed Status, while asking for an undefined name throws.
 */
#include "cli/options.h"

#include <algorithm>
#include <stdexcept>

namespace nuvra::cli {
namespace {

// `text` in double quotes with quotation marks and backslashes escaped.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

} // namespace

// Matching is exact, so "yes" or "tRUE" is refused. `value` is written only on a match and keeps
// its content when the result is false.
bool parseTruthWord(std::string_view word, bool& value) {
    static constexpr std::string_view kTrue[] = {"1", "t", "T", "TRUE", "true", "True"};
    static constexpr std::string_view kFalse[] = {"0", "f", "F", "FALSE", "false", "False"};
    if (std::find(std::begin(kTrue), std::end(kTrue), word) != std::end(kTrue)) {
        value = true;
        return true;
    }
    if (std::find(std::begin(kFalse), std::end(kFalse), word) != std::end(kFalse)) {
        value = false;
        return true;
    }
    return false;
}

void OptionSet::addText(std::string longName, char shortName, std::string defaultValue,
                        std::string help) {
    Option o;
    o.longName = std::move(longName);
    o.shortName = shortName;
    // Copied before the next line moves from `defaultValue`; in the other order the option would
    // start with a moved-from string.
    o.value = defaultValue;
    o.defaultValue = std::move(defaultValue);
    o.help = std::move(help);
    m_options.push_back(std::move(o));
}

void OptionSet::addFlag(std::string longName, char shortName, std::string help) {
    Option o;
    o.longName = std::move(longName);
    o.shortName = shortName;
    o.isFlag = true;
    o.help = std::move(help);
    m_options.push_back(std::move(o));
}

// Whole names only, no abbreviations. If a name was defined twice, the first definition is found.
// The pointer goes into m_options, so adding an option may invalidate it; parse adds none.
OptionSet::Option* OptionSet::findLong(std::string_view name) {
    for (auto& o : m_options)
        if (o.longName == name) return &o;
    return nullptr;
}

OptionSet::Option* OptionSet::findShort(char name) {
    // Options without a short name store 0, and the first test keeps a zero byte in an argument
    // from matching them.
    for (auto& o : m_options)
        if (o.shortName != 0 && o.shortName == name) return &o;
    return nullptr;
}

const OptionSet::Option& OptionSet::get(std::string_view longName) const {
    for (const auto& o : m_options)
        if (o.longName == longName) return o;
    // An unknown name here is a mistake in the calling code, not in the user's input, hence an
    // exception and not a Status.
    throw std::logic_error("undefined option " + std::string(longName));
}

// The kind is not checked: text() of a flag is empty and flag() of a text option is false.
const std::string& OptionSet::text(std::string_view longName) const { return get(longName).value; }

bool OptionSet::flag(std::string_view longName) const { return get(longName).on; }

// Stops at the first error, with the options before it already applied, so the values are
// meaningful only after success. Nothing is reset at the start either: a second call builds on the
// first.
Status OptionSet::parse(const std::vector<std::string>& args) {
    auto setFlag = [](Option& o, std::string_view word, const std::string& shown) -> Status {
        bool value = false;
        if (!parseTruthWord(word, value))
            return fail(format("valore non valido \"%s\" per l'opzione %s: atteso true o false",
                               std::string(word).c_str(), shown.c_str()));
        o.on = value;
        return {};
    };

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            // Nothing may follow: a word there would be silently lost.
            if (i + 1 < args.size()) return fail("argomento non previsto: " + args[i + 1]);
            break;
        }
        // A word that is not an option is refused rather than ignored: "-output x" reads as
        // "-o utput" followed by the stray word "x", and must not run with a wrong output.
        if (arg.size() < 2 || arg[0] != '-') return fail("argomento non previsto: " + arg);

        if (arg[1] == '-') {
            std::string_view body = std::string_view(arg).substr(2);
            auto eq = body.find('=');
            // Without '=' `eq` is npos and substr yields the whole body. Only the first '='
            // splits, so `--output=a=b` has the value "a=b".
            std::string_view name = body.substr(0, eq);
            Option* o = findLong(name);
            if (o == nullptr) return fail("opzione sconosciuta: --" + std::string(name));
            const std::string shown = "--" + o->longName;
            // A bare flag does not look at the next argument: in `--ua false` the word "false" is
            // refused as a stray word, and `--ua=false` is the form that works.
            if (o->isFlag) {
                if (eq == std::string_view::npos) o->on = true;
                else if (auto r = setFlag(*o, body.substr(eq + 1), shown); !r) return r;
            } else if (eq != std::string_view::npos) {
                o->value = std::string(body.substr(eq + 1));
            } else if (i + 1 < args.size()) {
                // The next argument is taken whatever it looks like, which is how `--list -`
                // passes a lone hyphen. Advancing `i` keeps it from being read again as an option.
                o->value = args[++i];
            } else {
                return fail("l'opzione richiede un valore: " + shown);
            }
            continue;
        }

        // One hyphen: a run of short names; a text option takes the rest of the word or the
        // next argument as its value.
        std::string_view body = std::string_view(arg).substr(1);
        // Flags continue the loop and a text option ends it: `-hlU` turns on `h`, then gives `l`
        // the value "U".
        for (std::size_t j = 0; j < body.size(); ++j) {
            Option* o = findShort(body[j]);
            if (o == nullptr)
                return fail(format("opzione sconosciuta: -%c", body[j]));
            const std::string shown = std::string("-") + o->shortName;
            std::string_view rest = body.substr(j + 1);
            if (o->isFlag) {
                // Everything after '=' is the truth word, so the scan of this word must end here;
                // its letters are not option names.
                if (rest.starts_with('=')) {
                    if (auto r = setFlag(*o, rest.substr(1), shown); !r) return r;
                    break;
                }
                o->on = true;
                continue;
            }
            // Remembers the '=' after it is removed: `-l=` sets an empty value, whereas `-l` alone
            // takes the next argument.
            const bool attached = rest.starts_with('=');
            if (attached) rest.remove_prefix(1);
            if (attached || !rest.empty()) {
                o->value = std::string(rest);
            } else if (i + 1 < args.size()) {
                o->value = args[++i];
            } else {
                return fail("l'opzione richiede un valore: " + shown);
            }
            break;
        }
    }
    return {};
}

std::string OptionSet::listing() const {
    // Pointers are sorted so that m_options keeps its definition order, which findLong and
    // findShort search in.
    std::vector<const Option*> sorted;
    for (const auto& o : m_options) sorted.push_back(&o);
    std::sort(sorted.begin(), sorted.end(),
              [](const Option* a, const Option* b) { return a->longName < b->longName; });

    // The left parts are built first because the description column depends on the longest one.
    // Six blanks replace "  -x, " so that long names line up.
    std::vector<std::string> left;
    std::size_t widest = 0;
    for (const Option* o : sorted) {
        std::string part = o->shortName != 0
                               ? std::string("  -") + o->shortName + ", --" + o->longName
                               : "      --" + o->longName;
        if (!o->isFlag) part += " string";
        widest = std::max(widest, part.size());
        left.push_back(std::move(part));
    }

    std::string out;
    for (std::size_t k = 0; k < sorted.size(); ++k) {
        const Option* o = sorted[k];
        out += left[k];
        // `widest` is at least the size of any left part, so the subtraction cannot wrap and three
        // blanks are the minimum. If "  -l, --level string" is the longest at 20 characters, "
        // -h, --help" with 12 gets 11 blanks.
        out += std::string(widest + 3 - left[k].size(), ' ');
        out += o->help;
        // Shows the stored default and not the parsed value, so a listing printed after a failed
        // parse still gives the real defaults.
        if (!o->isFlag && !o->defaultValue.empty()) out += " (default " + quoted(o->defaultValue) + ")";
        out += '\n';
    }
    return out;
}

} // namespace nuvra::cli
