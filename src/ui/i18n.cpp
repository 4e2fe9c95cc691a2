/*
 * Turns text keys into interface text and decides which language to start with. A lookup takes the
 * template from the language's table, or from a table that doesn't depend on language, and fills
 * its placeholders from the arguments in order. The language itself lives in the preferences,
 * where the first start stores one derived from the system locale.
 */
#include "ui/i18n.h"

#include "ui/i18n_table.h"
#include "ui/preferences.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace nuvra::ui {

const std::vector<LanguageInfo>& languages() {
    static const std::vector<LanguageInfo> list = {
        {"ita", "Italiano", "it", "it"}, {"eng", "English", "en", "en"},
        {"fra", "Français", "fr", "fr"}, {"deu", "Deutsch", "de", "de"},
        {"esp", "Español", "es", "es"},
    };
    return list;
}

// An unknown language gives an empty list here, whereas lookup falls back to Italian.
QStringList tableKeys(const Lang& lang) {
    QStringList keys;
    const auto& table = translationTable();
    auto it = table.find(lang.toStdString());
    if (it == table.end())
        return keys;
    for (const auto &[key, text] : it->second)
        keys << QString::fromStdString(key);
    return keys;
}

// Arguments are used in order, and their own type decides how they print, not the letter: "%s:
// %d%%" with "a.pdf" and 3 gives "a.pdf: 3%". Surplus arguments are ignored.
QString formatText(const QString& text, const std::vector<FormatArg>& args) {
    QString out;
    out.reserve(text.size() + 16);
    size_t next = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        QChar c = text[i];
        if (c != '%' || i + 1 >= text.size()) {
            out += c;
            continue;
        }
        QChar verb = text[i + 1];
        if (verb == '%') {
            out += '%';
            ++i;
            continue;
        }
        // Only the percent sign is written; the next character is handled by the following pass,
        // so "%x" comes out unchanged.
        if ((verb != 's' && verb != 'd') || next >= args.size()) {
            out += c; // unknown verb or no argument left: keep the text as written
            continue;
        }
        const FormatArg& arg = args[next++];
        if (const auto* s = std::get_if<QString>(&arg))
            out += *s;
        else
            out += QString::number(std::get<long long>(arg));
        ++i;
    }
    return out;
}

QString lookup(const Lang& lang, const char* key, const std::vector<FormatArg>& args) {
    const auto& table = translationTable();
    auto language = table.find(lang.toStdString());
    // The table must contain "ita", as the result is used without another check.
    if (language == table.end())
        language = table.find("ita");
    auto entry = language->second.find(key);
    // No fallback to another language: a missing key shows as itself.
    QString text = entry == language->second.end() ? QString::fromUtf8(key)
                                                   : QString::fromStdString(entry->second);
    // Without arguments the text skips formatting, so a "%%" in it stays doubled.
    if (args.empty())
        return text;
    return formatText(text, args);
}

QString fixedText(const char* key, const std::vector<FormatArg>& args) {
    auto entry = fixedTexts().find(key);
    QString text = entry == fixedTexts().end() ? QString::fromUtf8(key)
                                               : QString::fromStdString(entry->second);
    return args.empty() ? text : formatText(text, args);
}

Lang currentLanguage() {
    return Preferences().language();
}

// Compares the first two letters, case-sensitively: "fr-CA" gives "fra". Other tags, including
// empty ones, give Italian.
Lang languageForLocaleTag(const QString& tag) {
    const QString prefix = tag.left(2);
    if (tag.size() >= 2) {
        if (prefix == "en")
            return "eng";
        if (prefix == "fr")
            return "fra";
        if (prefix == "de")
            return "deu";
        if (prefix == "es")
            return "esp";
    }
    return "ita";
}

std::optional<QString> systemLocaleTag() {
#ifdef _WIN32
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    if (GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH) == 0)
        return std::nullopt;
    return QString::fromWCharArray(name);
#else
    // POSIX order of precedence; "C"/"POSIX" or nothing set means the system does not tell.
    for (const char *var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        QString value = qEnvironmentVariable(var);
        // An empty variable counts as unset. The first one with a value decides, so LC_ALL=C ends
        // the search even if LANG names a language.
        if (value.isEmpty())
            continue;
        if (value == "C" || value == "POSIX" || value.startsWith("C."))
            return std::nullopt;
        // "es_MX.UTF-8@euro" -> "es-MX"
        value = value.section('.', 0, 0).section('@', 0, 0);
        value.replace('_', '-');
        return value;
    }
    return std::nullopt;
#endif
}

// Acts once. The flag is set even when the locale is unknown, so later starts don't override the
// user's choice.
void chooseFirstStartLanguage(const std::optional<QString>& localeTag) {
    Preferences prefs;
    if (prefs.langInitialized())
        return;
    if (localeTag)
        prefs.setLanguage(languageForLocaleTag(*localeTag));
    prefs.setLangInitialized(true);
}

} // namespace nuvra::ui
