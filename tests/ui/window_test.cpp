/*
 * Drives a window built by the fixture through clicks on widgets found by object name, then reads
 * back preferences, recorded dialogs, texts, palette colours and rendered pixels. Preferences that
 * a test needs are stored before build(), since the window reads them while it is put together. A
 * change to app->inputPaths shows only after refreshUI(), and pump() then lets replaced widgets be
 * deleted, so widgets are looked up again after a refresh, a palette change or a language change.
 * The contrast test alone needs no window: it checks the colour tables directly, using the same
 * contrast() helper as the test of drawn buttons.
 */
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QScrollBar>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRawFont>
#include <QRegularExpression>
#include <QScrollArea>

#include <cmath>

#include "ui/desktop.h"
#include "ui/preferences.h"
#include "ui/theme.h"
#include "ui/widgets.h"
#include "ui_fixture.h"

namespace nuvra::ui::testing {
namespace {

using WindowStateTest = WindowTest;

// Vertical position of a widget inside the window content.
int topOf(QWidget* widget, QWidget* root) {
    // mapTo() requires root to be an ancestor of widget. Positions taken against the same root can
    // be compared even when the widgets have different parents.
    return widget->mapTo(root, QPoint(0, 0)).y();
}

// Collects text(), the full name, and not shownText(), which may be cut to fit. Comparisons with
// an ordered list rely on findChildren() returning the labels in row order.
QStringList listedNames(QWidget* list) {
    QStringList names;
    for (auto* label : list->findChildren<ElidedLabel*>("fileName"))
        names << label->text();
    return names;
}

// The options block changes sides: it sits below the drop zone while there are no files and above
// the list once there are some.
TEST_F(WindowStateTest, StatesSwapDropZoneAndFileListAndMoveTheOptions) {
    build();
    ASSERT_NE(find("noFilesState"), nullptr);
    QWidget *zone = find("dropZone");
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(find("fileList"), nullptr);
    EXPECT_GT(topOf(find("optionsBlock"), window.get()), topOf(zone, window.get()));

    // Writing to inputPaths alone leaves the window as it is. refreshUI() swaps the states, and
    // pump() completes deferred deletions, without which the old drop zone could still be found
    // below.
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

// The PDF/UA box depends on level A. Leaving that level clears both the tick and the stored
// preference, so a later return starts unticked.
TEST_F(WindowStateTest, LeavingLevelAUnchecksAndDisablesPdfUa) {
    Preferences().setConformance("A");
    Preferences().setPdfua(true);
    build();
    auto* ua = find<QCheckBox>("pdfuaCheck");
    ASSERT_NE(ua, nullptr);
    EXPECT_TRUE(ua->isEnabled());
    EXPECT_TRUE(ua->isChecked());
    EXPECT_TRUE(find<QRadioButton>("level_2A")->isChecked());

    // The stored flag is checked as well as the box: disabling the box alone would leave a true
    // value behind in the preferences.
    click("level_2U");
    EXPECT_FALSE(ua->isChecked());
    EXPECT_FALSE(ua->isEnabled());
    EXPECT_EQ(Preferences().conformance(), "U");
    EXPECT_FALSE(Preferences().pdfua());

    // Coming back makes the box usable again but does not restore the earlier tick.
    click("level_2A");
    EXPECT_TRUE(ua->isEnabled());
    EXPECT_FALSE(ua->isChecked());
    EXPECT_EQ(Preferences().conformance(), "A");

    // Ticks the box again so that the move to B starts from a stored true. Without this the flag
    // would already be false and the last check would prove nothing.
    ua->click();
    EXPECT_TRUE(Preferences().pdfua());
    click("level_2B");
    EXPECT_EQ(Preferences().conformance(), "B");
    EXPECT_FALSE(Preferences().pdfua());
}

// "X" matches none of the level buttons, so the window falls back to 2B. The stored PDF/UA flag is
// true here to show that it cannot enable the box outside level A.
TEST_F(WindowStateTest, UnknownStoredLevelShowsBasicWithPdfUaDisabled) {
    Preferences().setConformance("X");
    Preferences().setPdfua(true);
    build();
    EXPECT_TRUE(find<QRadioButton>("level_2B")->isChecked());
    EXPECT_FALSE(find<QCheckBox>("pdfuaCheck")->isEnabled());
}

// The recorder keeps dialogs in the order they were asked for, so index 0 belongs to the first
// click and index 1 to the second.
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
    // 5 characters, 12 times 22, and 3 more make a path of 272 characters, meant to be wider than
    // the window.
    const QString longPath = "/srv/" + QString("very_long_folder_name/").repeated(12) + "end";
    Preferences().setOutputDir(longPath);
    build();
    auto* label = find<ElidedLabel>("outputDirLabel");
    ASSERT_NE(label, nullptr);
    // The label keeps the whole path in text() and cuts only what it paints. The checks that
    // follow measure the cut text with the label's own font and require a height of exactly one
    // text line.
    EXPECT_EQ(label->text(), longPath);
    EXPECT_LE(label->width(), window->width());
    EXPECT_NE(label->shownText(), longPath);
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->shownText()), label->width());
    EXPECT_EQ(label->height(), label->fontMetrics().height());

    // The label is fetched again after the click, because the earlier pointer would dangle if the
    // reset replaced the widget.
    click("defaultOutputButton");
    EXPECT_EQ(Preferences().outputDir(), "");
    EXPECT_EQ(find<ElidedLabel>("outputDirLabel")->text(),
              "Predefinita (output/ accanto ai file sorgente)");
}

// Goes from light to dark and back. The logo bytes saved at the start must differ in dark and be
// identical again at the end, so the logo follows the variant and not merely the first build.
TEST_F(WindowStateTest, ThemeVariantSwitchRebuildsWithMatchingColoursAndKeepsTheList) {
    build();
    EXPECT_EQ(static_cast<RoundedPanel*>(find("dropZone"))->fillColor(), QColor("#F5F3EE"));
    const QByteArray lightLogo = app->getLumenaraLogoData();

    // The application palette is what tells the window its variant. pump() delivers the resulting
    // change events, and the drop zone is then looked up anew because the rebuild replaces it.
    QApplication::setPalette(darkPalette());
    pump();
    EXPECT_TRUE(isDarkVariant());
    EXPECT_EQ(static_cast<RoundedPanel*>(find("dropZone"))->fillColor(), QColor("#1E1E1E"));
    EXPECT_NE(app->getLumenaraLogoData(), lightLogo);
    EXPECT_TRUE(app->getLumenaraLogoData().contains("#F4F6F8")); // light text on dark
    EXPECT_EQ(QApplication::palette().color(QPalette::Disabled, QPalette::ButtonText),
              themeColors(true).disabledText);

    // A file is added while dark so that the switch back to light has a list to preserve; the last
    // line of the test checks that it did.
    app->inputPaths = {"/docs/a.pdf"};
    app->refreshUI();
    pump();
    QPalette light = QApplication::style()->standardPalette();
    QApplication::setPalette(light);
    pump();
    EXPECT_FALSE(isDarkVariant());
    EXPECT_EQ(app->getLumenaraLogoData(), lightLogo);
    // The new platform palette came without our colours: the light table is put back.
    EXPECT_EQ(QApplication::palette().color(QPalette::Disabled, QPalette::WindowText),
              QColor("#3C3C3C"));
    EXPECT_EQ(QApplication::palette().color(QPalette::Highlight), themeColors(false).highlight);
    EXPECT_EQ(listedNames(find("fileList")), QStringList({"a.pdf"}));
}

// Choosing a language stores its code, closes the dialog and rebuilds the content, while the
// listed files stay.
TEST_F(WindowStateTest, LanguageDialogRebuildsTheWindowInTheChosenLanguage) {
    build();
    app->inputPaths = {"/docs/a.pdf"};
    app->refreshUI();
    pump();
    EXPECT_EQ(find<QPushButton>("fixButton")->text(), "Correggi e Salva");

    click("settingsButton");
    // The dialog is a child of the window and not of mainContent, so the fixture's find() would
    // not reach it.
    auto* dialog = window->findChild<QDialog*>("languageDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Impostazioni Lingua");
    QStringList offered;
    // The pattern needs the underscore after "lang", which leaves out "languageCancelButton". The
    // expected list also fixes the order in which the languages are offered.
    for (auto* button : dialog->findChildren<QPushButton*>(QRegularExpression("^lang_")))
        offered << button->text();
    EXPECT_EQ(offered, QStringList({"Italiano", "English", "Français", "Deutsch", "Español"}));
    EXPECT_EQ(dialog->findChild<QPushButton*>("languageCancelButton")->text(), "Annulla");

    // pump() has to run before the checks: the dialog must be gone from the window's children, and
    // the button and subtitle read afterwards belong to the rebuilt content.
    dialog->findChild<QPushButton*>("lang_deu")->click();
    pump();
    EXPECT_EQ(Preferences().language(), "deu");
    EXPECT_EQ(window->findChild<QDialog*>("languageDialog"), nullptr);
    EXPECT_EQ(find<QPushButton>("fixButton")->text(), "Korrigieren und speichern");
    EXPECT_EQ(find<QLabel>("subtitle")->text(),
              "Machen Sie Ihre PDFs konform mit dem PDF/A-Standard");
    EXPECT_EQ(app->inputPaths, QStringList({"/docs/a.pdf"}));
}

// hasLanguage() must stay false: cancelling may not even store the language that is currently in
// use.
TEST_F(WindowStateTest, LanguageDialogCancelChangesNothing) {
    build();
    click("settingsButton");
    auto* dialog = window->findChild<QDialog*>("languageDialog");
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QPushButton*>("languageCancelButton")->click();
    pump();
    EXPECT_FALSE(Preferences().hasLanguage());
    EXPECT_EQ(window->findChild<QDialog*>("languageDialog"), nullptr);
}

// The opened address is checked only at its two ends, the scheme and the full query string, so the
// part between them can change without breaking this test.
TEST_F(WindowStateTest, FooterOpensTheMakerSiteWithItsQuery) {
    build();
    click("footerLogoButton");
    ASSERT_EQ(openedUrls.size(), 1);
    EXPECT_TRUE(openedUrls[0].startsWith("https://"));
    EXPECT_TRUE(
        openedUrls[0].endsWith("?utm_source=lumenara-beacon&utm_medium=linux&utm_campaign=app"));
    EXPECT_NE(find("footer")->findChild<QLabel*>(), nullptr);
}

// A QFont only repeats the family that was requested. QFontInfo and QRawFont report what was
// really matched, so a missing family, or a slant or weight synthesised from another face, makes
// these checks fail.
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

// The notice is Italian whatever the chosen language is, which is why English is stored first. The
// second half repeats the start with a check that finds nothing and expects no dialog.
TEST_F(WindowStateTest, UpdateNoticeIsShownInItalianOnlyWhenAvailable) {
    Hooks hooks;
    // DownloadURL is left unset, so the expected message ends right after the line break that
    // follows "Scaricala su:".
    hooks.checkUpdate = [] {
        update::UpdateCheck check;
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

    // The first app is destroyed before the record is cleared, so it cannot add a dialog to the
    // second half.
    app.reset();
    dialogs->shown.clear();
    std::atomic<bool> asked = false;
    // The flag is set before the hook returns, so seeing it does not mean that the result has been
    // handled. The test therefore destroys the app before it looks for dialogs. The flag is atomic
    // because the hook may run on another thread.
    hooks.checkUpdate = [&asked] {
        asked = true;
        return update::UpdateCheck{}; // nothing newer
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

// Checks the disabled colour in three places: the colour table, the palette of a real disabled
// widget and the icon produced by the style.
TEST_F(WindowStateTest, DisabledTextAndIconsUseTheVariantsDisabledColour) {
    build();
    // Red differs from both expected greys, so an icon that the style passed through unchanged
    // would fail the pixel check.
    QPixmap red(8, 8);
    red.fill(Qt::red);
    // Light has to come first: the dark palette is set on the whole application and is not taken
    // back within the loop.
    for (bool dark : {false, true}) {
        if (dark)
            QApplication::setPalette(darkPalette());
        pump();
        // The light grey is the one the window always had; the dark one is lighter, to be read
        // on a dark background.
        const QColor expected = dark ? QColor("#A6A6A6") : QColor("#3C3C3C");
        EXPECT_EQ(themeColors(dark).disabledText, expected);
        auto* ua = find<QCheckBox>("pdfuaCheck");
        // The palette checks are only meaningful on a disabled box, which is what the window shows
        // here without any stored level.
        ASSERT_FALSE(ua->isEnabled());
        // Both roles are checked because a style may draw the label of a check box with either of
        // them.
        EXPECT_EQ(ua->palette().color(QPalette::Disabled, QPalette::WindowText), expected);
        EXPECT_EQ(ua->palette().color(QPalette::Disabled, QPalette::ButtonText), expected);
        const QImage disabled =
            QApplication::style()->generatedIconPixmap(QIcon::Disabled, red, nullptr).toImage();
        EXPECT_EQ(disabled.pixelColor(3, 3), expected) << "dark " << dark;
    }
}

} // namespace
} // namespace nuvra::ui::testing

namespace nuvra::ui::testing {
namespace {

// WCAG 2 contrast ratio of two opaque colours.
double contrast(const QColor& a, const QColor& b) {
    // Relative luminance: each sRGB channel is made linear, then weighted by how bright it
    // appears. The weights add up to 1, so white gives 1 and black 0. Alpha is ignored, hence the
    // limit to opaque colours.
    auto luminance = [](const QColor& c) {
        auto channel = [](double v) {
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    // Taking the larger luminance as numerator makes the order of the arguments irrelevant and the
    // result at least 1. The 0.05 terms keep black from dividing by zero: black and white give
    // 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(ThemeContrastTest, EveryTextReadsAgainstEveryBackgroundItIsDrawnOn) {
    // The helper itself, on known values: black on white is 21:1, a colour on itself 1:1.
    EXPECT_NEAR(contrast(Qt::black, Qt::white), 21.0, 1e-9);
    // 0x76 is 118 / 255 = 0.463, which has a linear value of about 0.181, so the ratio is 1.05 /
    // 0.231 = 4.54, just above the 4.5 asked of normal text below.
    EXPECT_NEAR(contrast(QColor("#767676"), Qt::white), 4.54, 0.01);
    // Two close dark greys, with luminances of about 0.045 and 0.032, give 0.095 / 0.082 = 1.16.
    // This covers the linearisation far from the white end.
    EXPECT_NEAR(contrast(QColor("#3C3C3C"), QColor("#323232")), 1.16, 0.01);

    // Members are held as pointers to members, so one row describes a combination for both
    // variants and is applied to each table in turn.
    struct Pair {
        const char* what;
        QColor ThemeColors::*text;
        QColor ThemeColors::*background;
        double minimum;
    };
    // Ordinary text must reach 4.5; disabled text and the drop-zone border need only 3.0. A new
    // combination of text and background in the interface needs its own row here to be covered.
    const std::vector<Pair> pairs = {
        {"label on window", &ThemeColors::windowText, &ThemeColors::window, 4.5},
        {"label in drop zone", &ThemeColors::windowText, &ThemeColors::dropZone, 4.5},
        {"list or field text", &ThemeColors::text, &ThemeColors::base, 4.5},
        {"alternate row text", &ThemeColors::text, &ThemeColors::alternateBase, 4.5},
        {"placeholder", &ThemeColors::placeholderText, &ThemeColors::base, 4.5},
        {"button", &ThemeColors::buttonText, &ThemeColors::button, 4.5},
        {"flat button on window", &ThemeColors::buttonText, &ThemeColors::window, 4.5},
        {"flat button in drop zone", &ThemeColors::buttonText, &ThemeColors::dropZone, 4.5},
        {"high-importance button", &ThemeColors::highlightedText, &ThemeColors::highlight, 4.5},
        {"danger button", &ThemeColors::dangerText, &ThemeColors::danger, 4.5},
        {"tooltip", &ThemeColors::toolTipText, &ThemeColors::toolTipBase, 4.5},
        {"link", &ThemeColors::link, &ThemeColors::window, 4.5},
        {"disabled on window", &ThemeColors::disabledText, &ThemeColors::window, 3.0},
        {"disabled on button", &ThemeColors::disabledText, &ThemeColors::button, 3.0},
        {"disabled in list", &ThemeColors::disabledText, &ThemeColors::base, 3.0},
        {"disabled in drop zone", &ThemeColors::disabledText, &ThemeColors::dropZone, 3.0},
        {"drop-zone border", &ThemeColors::highlight, &ThemeColors::dropZone, 3.0},
    };
    for (bool dark : {false, true}) {
        const ThemeColors& colours = themeColors(dark);
        // EXPECT_GE does not stop the test, so one run reports every failing pair with its variant
        // and both colour values.
        for (const Pair& pair : pairs)
            EXPECT_GE(contrast(colours.*pair.text, colours.*pair.background), pair.minimum)
                << (dark ? "dark: " : "light: ") << pair.what << " "
                << (colours.*pair.text).name().toStdString() << " on "
                << (colours.*pair.background).name().toStdString();
    }
}

// Compares rendered pixels with the table, which catches a style that ignores or reshades the
// palette colours.
TEST_F(WindowStateTest, ActionButtonsAreDrawnInTheTableColours) {
    build();
    for (bool dark : {false, true}) {
        if (dark)
            QApplication::setPalette(darkPalette());
        // The action buttons belong to the state with files. Refreshing in each pass also means
        // that find() returns buttons drawn for the current variant.
        app->inputPaths = {"/docs/a.pdf"};
        app->refreshUI();
        pump();
        const ThemeColors& colours = themeColors(dark);
        EXPECT_EQ(QApplication::palette().color(QPalette::Window), colours.window);
        // A point of the face away from text, icon and border.
        auto face = [](QWidget* button) {
            // Samples 6 pixels from the left edge at half height. The image is in device pixels,
            // so these coordinates match the widget's own only at a scale factor of 1.
            return button->grab().toImage().pixelColor(6, button->height() / 2);
        };
        EXPECT_EQ(face(find("fixButton")), colours.highlight) << "dark " << dark;
        EXPECT_EQ(face(find("clearButton")), colours.danger) << "dark " << dark;

        // Ordinary buttons get a face shaded lighter than the table's button colour (lightest
        // at the top): their texts must read on every row of it.
        for (bool enabled : {true, false}) {
            // This button has no parent, so it takes its colours from the application palette and
            // not from the window's content.
            QPushButton plain("Annulla");
            plain.resize(120, 30);
            plain.setEnabled(enabled);
            const QColor text = enabled ? colours.buttonText : colours.disabledText;
            const QImage image = plain.grab().toImage();
            // Skips three rows at each end to stay clear of the border: at a height of 30, rows 3
            // to 26 are checked. Column 4 lies left of the centred text.
            for (int y = 3; y < image.height() - 3; ++y) {
                const QColor faceColour = image.pixelColor(4, y);
                EXPECT_GE(contrast(text, faceColour), enabled ? 4.5 : 3.0)
                    << "dark " << dark << " enabled " << enabled << " row " << y << " "
                    << faceColour.name().toStdString();
            }
        }
    }
}

// With no display name set, Qt returns the application name for it, so equality of the two shows
// that none was set.
TEST_F(WindowStateTest, TitlesCarryNoApplicationNameAfterThem) {
    registerApplicationMetadata(*qApp);
    EXPECT_EQ(QCoreApplication::applicationName(), "restor_windows_amd64.exe");
    // Without a display name of its own, the platform appends nothing to window titles.
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());

    Preferences().setLanguage("eng");
    build();
    EXPECT_EQ(tr(qApp, "window_title"), "Lumenara. Beacon - PDF/A Fix Tool");
    click("settingsButton");
    auto* dialog = window->findChild<QDialog*>("languageDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Language Settings");
    dialog->close();
}

TEST_F(WindowStateTest, LongFileNamesAreCutInTheMiddleAndTheDeleteButtonStaysInside) {
    build();
    // 196 letters and the 4 characters of ".pdf" give the 200 checked next.
    const QString longName = QString("n").repeated(196) + ".pdf";
    ASSERT_EQ(longName.size(), 200);
    app->inputPaths = {"/docs/" + longName, "/docs/short.pdf"};
    app->refreshUI();
    pump();
    auto* list = find<QScrollArea>("fileList");
    ASSERT_NE(list, nullptr);
    const auto labels = list->findChildren<ElidedLabel*>("fileName");
    ASSERT_EQ(labels.size(), 2);
    // The full name stays in text() and the full path in the tooltip, so cutting the shown name
    // loses nothing for the user.
    EXPECT_EQ(labels[0]->text(), longName);
    EXPECT_EQ(labels[0]->toolTip(), "/docs/" + longName);
    const QString shown = labels[0]->shownText();
    // Start and extension both survive around an ellipsis (U+2026), which shows that the cut is in
    // the middle and not at the end.
    EXPECT_TRUE(shown.startsWith("nnn") && shown.endsWith(".pdf") && shown.contains(QChar(0x2026)))
        << shown.toStdString();
    EXPECT_EQ(labels[1]->shownText(), "short.pdf");

    const auto buttons = list->findChildren<QPushButton*>("removeButton");
    ASSERT_EQ(buttons.size(), 2);
    const QRect viewport = list->viewport()->rect();
    for (QPushButton* button : buttons) {
        EXPECT_TRUE(button->isVisible());
        // The button's rectangle is translated into viewport coordinates. If the long name
        // stretched its row, the right edge would fall outside the viewport and contains() would
        // fail.
        const QRect inViewport(button->mapTo(list->viewport(), QPoint(0, 0)), button->size());
        EXPECT_TRUE(viewport.contains(inViewport)) << inViewport.x() << "+" << inViewport.width();
        EXPECT_LE(button->mapTo(window.get(), QPoint(button->width(), 0)).x(), window->width());
    }
    // These button pointers must not be used after this click, since removing a row refreshes the
    // list.
    buttons[0]->click();
    pump();
    EXPECT_EQ(app->inputPaths, QStringList({"/docs/short.pdf"}));
}

TEST_F(WindowStateTest, DeletingARowKeepsTheListWhereItWasScrolled) {
    build();
    for (int i = 0; i < 30; ++i)
        app->inputPaths << QString("/docs/file%1.pdf").arg(i);
    app->refreshUI();
    pump();
    QScrollBar *bar = find<QScrollArea>("fileList")->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 100);
    // Half of a maximum above 100 stays reachable when one row goes, so the offset must come back
    // exactly and not merely be limited to the new end.
    const int offset = bar->maximum() / 2;
    bar->setValue(offset);
    // Rows follow inputPaths, so button 15 removes file15.pdf and 29 entries remain.
    find("fileList")->findChildren<QPushButton*>("removeButton")[15]->click();
    pump();
    EXPECT_EQ(app->inputPaths.size(), 29);
    EXPECT_FALSE(app->inputPaths.contains("/docs/file15.pdf"));
    EXPECT_EQ(find<QScrollArea>("fileList")->verticalScrollBar()->value(), offset);

    // Deleting near the end, where the shorter list cannot scroll as far, stops at its end.
    bar = find<QScrollArea>("fileList")->verticalScrollBar();
    bar->setValue(bar->maximum());
    // Index 28 is the last of the 29 remaining rows. Its removal lowers the maximum, so the old
    // offset no longer exists and the bar must stop at the new end.
    find("fileList")->findChildren<QPushButton*>("removeButton")[28]->click();
    pump();
    bar = find<QScrollArea>("fileList")->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum());
    // Rules out an empty pass: a list thrown back to the top with nothing to scroll would also
    // have value equal to maximum.
    EXPECT_GT(bar->value(), 0);
}

TEST_F(WindowStateTest, QtStandardButtonsFollowTheChosenLanguage) {
    build(); // Italian
    // Created once and kept through both switches below, so its changing button texts show that
    // existing dialogs are translated again, not just new ones.
    QMessageBox question(QMessageBox::Question, "t", "m", QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(question.button(QMessageBox::Yes)->text(), "&Sì");
    EXPECT_EQ(question.button(QMessageBox::No)->text(), "&No");
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), "Annulla");

    // Switching language at run time updates dialogs already built, too.
    click("settingsButton");
    window->findChild<QDialog*>("languageDialog")->findChild<QPushButton*>("lang_deu")->click();
    pump();
    EXPECT_EQ(question.button(QMessageBox::Yes)->text(), "&Ja");
    EXPECT_EQ(question.button(QMessageBox::No)->text(), "&Nein");
    click("settingsButton");
    window->findChild<QDialog*>("languageDialog")->findChild<QPushButton*>("lang_eng")->click();
    pump();
    EXPECT_EQ(question.button(QMessageBox::Yes)->text(), "&Yes");

    // Closing the window leaves Qt's texts as they were before it.
    app.reset();
    QMessageBox later(QMessageBox::Question, "t", "m", QMessageBox::Yes);
    EXPECT_EQ(later.button(QMessageBox::Yes)->text(), "&Yes");
}

} // namespace
} // namespace nuvra::ui::testing
