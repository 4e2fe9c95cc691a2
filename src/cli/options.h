#pragma once
// A small command-line option parser with the common long and short forms:
//   --name value, --name=value, -n value, -nvalue, -n=value; boolean options bare or with
//   =true/=false (and the other usual truth words); several short booleans may share one hyphen.
// A word that is not an option (or the value of one) is an error, wherever it stands; a lone
// "--" ends the options and must be the last argument.

#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace nuvra::cli {

class OptionSet {
public:
    // A text option; `shortName` 0 for none.
    void addText(std::string longName, char shortName, std::string defaultValue, std::string help);
    // A boolean option (default false); `shortName` 0 for none.
    void addFlag(std::string longName, char shortName, std::string help);

    // Parses the arguments that follow the program name. The error names the offending option or
    // word: an option the set does not define, a missing value, a boolean value that is not a
    // truth word, or a word that is no option at all.
    Status parse(const std::vector<std::string>& args);

    const std::string& text(std::string_view longName) const;
    bool flag(std::string_view longName) const;

    // One line per option sorted by long name: "  -i, --input string" (or "      --ua"), blanks
    // up to the description column three characters after the longest such left part, the
    // help text and, for a text option with a default, ` (default "B")`.
    std::string listing() const;

private:
    struct Option {
        std::string longName;
        char shortName = 0;
        bool isFlag = false;
        std::string defaultValue;
        std::string help;
        std::string value;
        bool on = false;
    };
    Option* findLong(std::string_view name);
    Option* findShort(char name);
    const Option& get(std::string_view longName) const;

    std::vector<Option> m_options;
};

// The truth words: 1 t T TRUE true True, and 0 f F FALSE false False for false.
bool parseTruthWord(std::string_view word, bool& value);

} // namespace nuvra::cli
