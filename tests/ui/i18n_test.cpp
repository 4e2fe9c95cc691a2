/*
 * Checks the text tables and the choice of language without opening a window. The tests read keys
 * through tableKeys, resolve them with lookup and formatText, and follow a locale tag from the
 * environment to a language code. Settings and environment variables outlive a single test, so the
 * fixture clears the stored settings before a test starts, and the locale test puts back the
 * variables it changes.
 */
#include <QSet>

#include <gtest/gtest.h>

#include "ui/i18n.h"
#include "ui/preferences.h"

namespace nuvra::ui {
namespace {

class I18nTest : public ::testing::Test {
protected:
    void SetUp() override { Preferences().clear(); }
};

TEST_F(I18nTest, TablesHoldFiftyFiveKeysAndTheSmallerOnesLackExactlyThree) {
    // Fifty texts, and five the window added since for stopping a batch, naming where its results
    // are and titling errors: these are in all five languages.
    const QStringList italian = tableKeys("ita");
    EXPECT_EQ(italian.size(), 55);
    for (const char *key : {"cancelling", "results_folder", "results_next_to_originals",
                            "open_folder", "error_title"})
        EXPECT_TRUE(italian.contains(key)) << key;
    const QStringList english = tableKeys("eng");
    EXPECT_EQ(QSet<QString>(italian.begin(), italian.end()),
              QSet<QString>(english.begin(), english.end()));
    const QSet<QString> missing = {"pades_warning", "p7m_success", "p7m_success_msg"};
    for (const char *lang : {"fra", "deu", "esp"}) {
        const QStringList keys = tableKeys(lang);
        EXPECT_EQ(keys.size(), 52) << lang;
        // Built afresh for each language because subtract changes the set in place. With 52 keys
        // counted and exactly three of the 55 lacking, the remaining 52 are all shared, which
        // leaves no room for a key that Italian does not have.
        QSet<QString> lacking(italian.begin(), italian.end());
        lacking.subtract(QSet<QString>(keys.begin(), keys.end()));
        EXPECT_EQ(lacking, missing) << lang;
    }
}

TEST_F(I18nTest, LookupHasNoFallbackAndFormatsOnlyWithArguments) {
    struct Case {
        const char* lang;
        const char* key;
        std::vector<FormatArg> args;
        QString expected;
    };
    // An empty argument list returns the text raw, so %d stays visible; 3LL for the same key puts
    // 3 in its place.
    const std::vector<Case> cases = {
        {"xyz", "fix_btn", {}, "Correggi e Salva"}, // unknown language reads as Italian
        {"fra", "p7m_success", {}, "p7m_success"},  // missing key shows as itself
        {"eng", "no_such_key", {}, "no_such_key"},
        {"eng", "files_ready", {}, "%d files loaded and ready to be fixed"},
        {"eng", "files_ready", {3LL}, "3 files loaded and ready to be fixed"},
        {"eng", "processing_file", {QString("a.pdf"), 2LL, 3LL}, "Processing: a.pdf (2 of 3)"},
        {"ita", "processing_file", {QString("a.pdf"), 1LL, 3LL}, "Elaborazione: a.pdf (1 di 3)"},
        {"deu", "window_title", {}, "Lumenara. Beacon - PDF/A Fix Tool"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lookup(c.lang, c.key, c.args), c.expected) << c.lang << " " << c.key;
}

TEST_F(I18nTest, FormattingKeepsPercentSignsAndUnfilledPlaceholders) {
    EXPECT_EQ(formatText("100%% of %d", {7LL}), "100% of 7");
    EXPECT_EQ(formatText("%s and %s", {QString("one")}), "one and %s");
    // The percent sign before a space and the unknown %q both stay as written, although printf
    // would read the "% d" inside "50% done" as a conversion. The argument x goes unused.
    EXPECT_EQ(formatText("50% done %q", {QString("x")}), "50% done %q");
}

TEST_F(I18nTest, LanguagesDifferWhereTheTextsSaySo) {
    EXPECT_EQ(lookup("fra", "drag_drop", {}), "Glissez-déposez les fichiers PDF ici");
    EXPECT_EQ(lookup("deu", "drag_drop", {}), "PDF-Dateien hierher ziehen und ablegen");
    EXPECT_EQ(lookup("esp", "drag_drop", {}), "Arrastra y suelta archivos PDF aquí");
    for (const char *lang : {"fra", "deu", "esp"}) {
        // Italian does mention P7M in its message for a selection without PDFs; these three tables
        // must not.
        EXPECT_FALSE(lookup(lang, "err_no_pdf", {}).contains("P7M")) << lang;
        EXPECT_TRUE(lookup(lang, "pdfa_info_full", {}).startsWith("• PDF/A-2B")) << lang;
        EXPECT_EQ(lookup(lang, "pdfa_info_full", {}).split("\n\n").size(), 5) << lang;
    }
}

TEST_F(I18nTest, FirstStartLanguageComesFromTheFirstTwoCharactersOfTheLocale) {
    // Matching is case-sensitive, so EN-US ends up with Italian just like the unsupported pt-BR,
    // and so does a tag shorter than two characters.
    const std::vector<std::pair<QString, QString>> cases = {
        {"es-MX", "esp"}, {"en-GB", "eng"}, {"fr", "fra"}, {"de-AT", "deu"},
        {"pt-BR", "ita"}, {"EN-US", "ita"}, {"e", "ita"},  {"", "ita"},
    };
    for (const auto &[tag, lang] : cases)
        EXPECT_EQ(languageForLocaleTag(tag), lang) << tag.toStdString();
}

TEST_F(I18nTest, FirstStartChoiceIsMadeOnceAndAFailedQueryStoresNoLanguage) {
    chooseFirstStartLanguage(std::nullopt);
    Preferences prefs;
    EXPECT_FALSE(prefs.hasLanguage());
    EXPECT_TRUE(prefs.langInitialized());
    EXPECT_EQ(currentLanguage(), "ita");

    chooseFirstStartLanguage(QString("es-MX")); // already made: nothing changes
    EXPECT_FALSE(prefs.hasLanguage());

    // Clearing also drops the mark that the choice was made, so the next call decides again.
    prefs.clear();
    chooseFirstStartLanguage(QString("es-MX"));
    EXPECT_EQ(prefs.language(), "esp");
}

TEST_F(I18nTest, SystemLocaleTagIsReadFromTheEnvironment) {
    // qgetenv gives a null array for an unset variable, which lets the loop at the end leave such
    // a variable unset. The checks in between are EXPECT because a failing ASSERT would return
    // before the values are restored.
    const QByteArray saved[] = {qgetenv("LC_ALL"), qgetenv("LC_MESSAGES"), qgetenv("LANG")};
    // Both variables outrank LANG in the usual locale order, so they have to go before LANG can
    // decide the result.
    qunsetenv("LC_ALL");
    qunsetenv("LC_MESSAGES");
    qputenv("LANG", "es_MX.UTF-8");
    EXPECT_EQ(systemLocaleTag(), std::optional<QString>("es-MX"));
    qputenv("LANG", "C.UTF-8");
    EXPECT_EQ(systemLocaleTag(), std::nullopt);
    qunsetenv("LANG");
    EXPECT_EQ(systemLocaleTag(), std::nullopt);
    const char *names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    for (int i = 0; i < 3; ++i)
        if (!saved[i].isNull())
            qputenv(names[i], saved[i]);
}

} // namespace
} // namespace nuvra::ui
