#pragma once
// Interface texts in five languages, looked up by key. The table is built once and never changed,
// so any thread may read it.

#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <variant>
#include <vector>

class QCoreApplication;

namespace nuvra::ui {

// A language code: "ita", "eng", "fra", "deu" or "esp".
using Lang = QString;

struct LanguageInfo {
    const char* code;
    const char* displayName;
    const char* flagImage; // flag source under the images resource folder
    const char *qtLocale;  // suffix of Qt's own translation files ("qtbase_it.qm")
};

// The five languages in the order the language dialog offers them.
const std::vector<LanguageInfo>& languages();

// The keys held for `lang` (empty for an unknown code).
QStringList tableKeys(const Lang& lang);

// One printf-style argument: a text for %s, an integer for %d.
using FormatArg = std::variant<QString, long long>;

// The text of `key` in `lang` with no fallback between languages: an unknown language reads as
// Italian, a key missing from the language yields the key itself. With arguments the text is
// formatted printf-style; without, it is returned untouched (a "%" stays literal).
QString lookup(const Lang& lang, const char* key, const std::vector<FormatArg>& args);

// A text shown in Italian in every language (see fixedTexts), formatted like `lookup`; an unknown
// key yields the key itself.
QString fixedText(const char* key, const std::vector<FormatArg>& args = {});

// printf-style formatting of %s and %d (and %%) with the given arguments, in order.
QString formatText(const QString& text, const std::vector<FormatArg>& args);

// The language stored in the preferences, "ita" when absent.
Lang currentLanguage();

inline FormatArg toFormatArg(const QString& s) {
    return s;
}
inline FormatArg toFormatArg(const char* s) {
    return QString::fromUtf8(s);
}
inline FormatArg toFormatArg(const std::string& s) {
    return QString::fromStdString(s);
}
template <class Int>
requires std::is_integral_v<Int> FormatArg toFormatArg(Int v) {
    return static_cast<long long>(v);
}

// Lookup through the application's preference store; used where no App exists yet.
template <class... Args> QString tr(QCoreApplication *, const char* key, Args &&...args) {
    return lookup(currentLanguage(), key, {toFormatArg(std::forward<Args>(args))...});
}

// Language for a first start from the system locale tag ("en-US" and the like): the first two
// characters, compared exactly, pick English, French, German or Spanish; anything else Italian.
Lang languageForLocaleTag(const QString& tag);

// The user's locale as a language tag, or nothing when the system does not tell.
std::optional<QString> systemLocaleTag();

// First-start choice: once per user, stores the language picked from `localeTag` (nothing when
// the tag is unknown) and marks the choice as made.
void chooseFirstStartLanguage(const std::optional<QString>& localeTag);

} // namespace nuvra::ui
