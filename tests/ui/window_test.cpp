#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRawFont>
#include <QRegularExpression>
#include <QScrollArea>

#include "ui/preferences.h"
#include "ui/theme.h"
#include "ui/widgets.h"
#include "ui_fixture.h"

namespace nuvra::ui::testing {
namespace {

using WindowStateTest = WindowTest;

// Vertical position of a widget inside the window content.
int topOf(QWidget *widget, QWidget *root) {
    return widget->mapTo(root, QPoint(0, 0)).y();
}

QStringList listedNames(QWidget *list) {
    QStringList names;
    for (auto *label : list->findChildren<QLabel *>("fileName"))
        names << label->text();
    return names;
}

TEST_F(WindowStateTest, StatesSwapDropZoneAndFileListAndMoveTheOptions) {
    build();
    ASSERT_NE(find("noFilesState"), nullptr);
    QWidget *zone = find("dropZone");
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(find("fileList"), nullptr);
    EXPECT_GT(topOf(find("optionsBlock"), window.get()), topOf(zone, window.get()));

    app->inputPaths = {"/docs/a.pdf", "/docs/b.pdf", "/docs/a.pdf"};
    app->refreshUI();
    pump();
    ASSERT_NE(find("filesListedState"), nullptr);
    EXPECT_EQ(find("dropZone"), nullptr);
    QWidget *list = find("fileList");
    ASSERT_NE(list, nullptr);
    // The same file twice is listed twice, in order.
    EXPECT_EQ(listedNames(list), QStringList({"a.pdf", "b.pdf", "a.pdf"}));
    EXPECT_LT(topOf(find("optionsBlock"), window.get()), topOf(list, window.get()));
    EXPECT_NE(find("fixButton"), nullptr);

    click("clearButton");
    EXPECT_TRUE(app->inputPaths.isEmpty());
    EXPECT_NE(find("dropZone"), nullptr);
}

TEST_F(WindowStateTest, LeavingLevelAUnchecksAndDisablesPdfUa) {
    Preferences().setConformance("A");
    Preferences().setPdfua(true);
    build();
    auto *ua = find<QCheckBox>("pdfuaCheck");
    ASSERT_NE(ua, nullptr);
    EXPECT_TRUE(ua->isEnabled());
    EXPECT_TRUE(ua->isChecked());
    EXPECT_TRUE(find<QRadioButton>("level_2A")->isChecked());

    click("level_2U");
    EXPECT_FALSE(ua->isChecked());
    EXPECT_FALSE(ua->isEnabled());
    EXPECT_EQ(Preferences().conformance(), "U");
    EXPECT_FALSE(Preferences().pdfua());

    click("level_2A");
    EXPECT_TRUE(ua->isEnabled());
    EXPECT_FALSE(ua->isChecked());
    EXPECT_EQ(Preferences().conformance(), "A");

    ua->click();
    EXPECT_TRUE(Preferences().pdfua());
    click("level_2B");
    EXPECT_EQ(Preferences().conformance(), "B");
    EXPECT_FALSE(Preferences().pdfua());
}

TEST_F(WindowStateTest, UnknownStoredLevelShowsBasicWithPdfUaDisabled) {
    Preferences().setConformance("X");
    Preferences().setPdfua(true);
    build();
    EXPECT_TRUE(find<QRadioButton>("level_2B")->isChecked());
    EXPECT_FALSE(find<QCheckBox>("pdfuaCheck")->isEnabled());
}

TEST_F(WindowStateTest, HelpAndCompatibilityButtonsShowTheirTexts) {
    build();
    click("levelHelpButton");
    click("compatibilityButton");
    ASSERT_EQ(dialogs->shown.size(), 2u);
    EXPECT_EQ(dialogs->shown[0].title, "Qual è la differenza tra i livelli?");
    EXPECT_EQ(dialogs->shown[0].message, app->t("pdfa_info_full"));
    EXPECT_EQ(dialogs->shown[1].title, "Riguardo la correzione");
    EXPECT_EQ(dialogs->shown[1].message, app->t("disclaimer_full"));
}

TEST_F(WindowStateTest, LongOutputFolderIsCutToOneLineAndResetGoesBackToTheDefault) {
    const QString longPath = "/srv/" + QString("very_long_folder_name/").repeated(12) + "end";
    Preferences().setOutputDir(longPath);
    build();
    auto *label = find<ElidedLabel>("outputDirLabel");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), longPath);
    EXPECT_LE(label->width(), window->width());
    EXPECT_NE(label->shownText(), longPath);
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->shownText()), label->width());
    EXPECT_EQ(label->height(), label->fontMetrics().height());

    click("defaultOutputButton");
    EXPECT_EQ(Preferences().outputDir(), "");
    EXPECT_EQ(find<ElidedLabel>("outputDirLabel")->text(),
              "Predefinita (output/ accanto ai file sorgente)");
}

TEST_F(WindowStateTest, ThemeVariantSwitchRebuildsWithMatchingColoursAndKeepsTheList) {
    build();
    EXPECT_EQ(static_cast<RoundedPanel *>(find("dropZone"))->fillColor(), QColor("#F5F3EE"));
    const QByteArray lightLogo = app->getLumenaraLogoData();

    QApplication::setPalette(darkPalette());
    pump();
    EXPECT_TRUE(isDarkVariant());
    EXPECT_EQ(static_cast<RoundedPanel *>(find("dropZone"))->fillColor(), QColor("#1E1E1E"));
    EXPECT_NE(app->getLumenaraLogoData(), lightLogo);
    EXPECT_TRUE(app->getLumenaraLogoData().contains("#F4F6F8")); // light text on dark
    EXPECT_EQ(QApplication::palette().color(QPalette::Disabled, QPalette::ButtonText),
              kDisabledColor);

    app->inputPaths = {"/docs/a.pdf"};
    app->refreshUI();
    pump();
    QPalette light = QApplication::style()->standardPalette();
    QApplication::setPalette(light);
    pump();
    EXPECT_FALSE(isDarkVariant());
    EXPECT_EQ(app->getLumenaraLogoData(), lightLogo);
    // The new platform palette came without our disabled colour: it is put back.
    EXPECT_EQ(QApplication::palette().color(QPalette::Disabled, QPalette::WindowText),
              kDisabledColor);
    EXPECT_EQ(listedNames(find("fileList")), QStringList({"a.pdf"}));
}

TEST_F(WindowStateTest, LanguageDialogRebuildsTheWindowInTheChosenLanguage) {
    build();
    app->inputPaths = {"/docs/a.pdf"};
    app->refreshUI();
    pump();
    EXPECT_EQ(find<QPushButton>("fixButton")->text(), "Correggi e Salva");

    click("settingsButton");
    auto *dialog = window->findChild<QDialog *>("languageDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Impostazioni Lingua");
    QStringList offered;
    for (auto *button : dialog->findChildren<QPushButton *>(QRegularExpression("^lang_")))
        offered << button->text();
    EXPECT_EQ(offered, QStringList({"Italiano", "English", "Français", "Deutsch", "Español"}));
    EXPECT_EQ(dialog->findChild<QPushButton *>("languageCancelButton")->text(), "Annulla");

    dialog->findChild<QPushButton *>("lang_deu")->click();
    pump();
    EXPECT_EQ(Preferences().language(), "deu");
    EXPECT_EQ(window->findChild<QDialog *>("languageDialog"), nullptr);
    EXPECT_EQ(find<QPushButton>("fixButton")->text(), "Korrigieren und speichern");
    EXPECT_EQ(find<QLabel>("subtitle")->text(),
              "Machen Sie Ihre PDFs konform mit dem PDF/A-Standard");
    EXPECT_EQ(app->inputPaths, QStringList({"/docs/a.pdf"}));
}

TEST_F(WindowStateTest, LanguageDialogCancelChangesNothing) {
    build();
    click("settingsButton");
    auto *dialog = window->findChild<QDialog *>("languageDialog");
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QPushButton *>("languageCancelButton")->click();
    pump();
    EXPECT_FALSE(Preferences().hasLanguage());
    EXPECT_EQ(window->findChild<QDialog *>("languageDialog"), nullptr);
}

TEST_F(WindowStateTest, FooterOpensTheMakerSiteWithItsQuery) {
    build();
    click("footerLogoButton");
    ASSERT_EQ(openedUrls.size(), 1);
    EXPECT_TRUE(openedUrls[0].startsWith("https://"));
    EXPECT_TRUE(
        openedUrls[0].endsWith("?utm_source=lumenara-beacon&utm_medium=linux&utm_campaign=app"));
    EXPECT_NE(find("footer")->findChild<QLabel *>(), nullptr);
}

TEST_F(WindowStateTest, InterfaceUsesDmSansFacesByStyle) {
    build();
    QLabel *subtitle = find<QLabel>("subtitle"); // italic
    EXPECT_EQ(QFontInfo(subtitle->font()).family(), "DM Sans");
    QFont boldItalic = subtitle->font();
    boldItalic.setBold(true);
    EXPECT_EQ(QRawFont::fromFont(boldItalic).styleName(), "Bold Italic");
    EXPECT_EQ(QRawFont::fromFont(subtitle->font()).styleName(), "Italic");
    EXPECT_EQ(QRawFont::fromFont(QApplication::font()).styleName(), "Regular");
}

TEST_F(WindowStateTest, UpdateNoticeIsShownInItalianOnlyWhenAvailable) {
    Hooks hooks;
    hooks.checkUpdate = [] {
        util::UpdateCheck check;
        check.Latest = "v1.3.1";
        check.Available = true;
        return check;
    };
    Preferences().setLanguage("eng");
    build(hooks);
    ASSERT_TRUE(waitUntil([&] { return !dialogs->shown.empty(); }));
    EXPECT_EQ(dialogs->shown[0].title, "Aggiornamento Disponibile");
    EXPECT_EQ(dialogs->shown[0].message,
              "È disponibile una nuova versione (v1.3.1).\nScaricala su:\n");

    app.reset();
    dialogs->shown.clear();
    std::atomic<bool> asked = false;
    hooks.checkUpdate = [&asked] {
        asked = true;
        return util::UpdateCheck{}; // nothing newer
    };
    build(hooks);
    ASSERT_TRUE(waitUntil([&] { return asked.load(); }));
    app.reset(); // waits for the check to end
    EXPECT_TRUE(dialogs->shown.empty());
}

} // namespace
} // namespace nuvra::ui::testing

namespace nuvra::ui::testing {
namespace {

TEST_F(WindowStateTest, DisabledTextAndIconsUseTheFixedColourInBothVariants) {
    build();
    QPixmap red(8, 8);
    red.fill(Qt::red);
    for (bool dark : {false, true}) {
        if (dark)
            QApplication::setPalette(darkPalette());
        pump();
        auto *ua = find<QCheckBox>("pdfuaCheck");
        ASSERT_FALSE(ua->isEnabled());
        EXPECT_EQ(ua->palette().color(QPalette::Disabled, QPalette::WindowText), kDisabledColor);
        EXPECT_EQ(ua->palette().color(QPalette::Disabled, QPalette::ButtonText), kDisabledColor);
        const QImage disabled =
            QApplication::style()->generatedIconPixmap(QIcon::Disabled, red, nullptr).toImage();
        EXPECT_EQ(disabled.pixelColor(3, 3), kDisabledColor) << "dark " << dark;
    }
}

} // namespace
} // namespace nuvra::ui::testing
