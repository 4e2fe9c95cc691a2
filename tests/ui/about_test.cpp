/*
 * Tests the dialog that shows the terms of use: its close button stays disabled until the text has
 * been scrolled to the end, and that acceptance is remembered. Each dialog test resets the stored
 * acceptance before it builds the window, then drives the real scroll bar and buttons. The terms
 * text itself is tested without a window.
 */
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "ui/about.h"
#include "ui/preferences.h"
#include "ui_fixture.h"

namespace nuvra::ui::testing {
namespace {

class AboutDialogTest : public WindowTest {
protected:
    // Sets `close` and `bar` as well, but only when a dialog was found, so a test has to assert
    // the result before it uses them.
    QDialog* openAbout() {
        app->ShowAboutDialog();
        pump();
        auto* dialog = window->findChild<QDialog*>("aboutDialog");
        if (dialog) {
            close = dialog->findChild<QPushButton*>("closeAboutButton");
            bar = dialog->findChild<QScrollArea*>("termsScroller")->verticalScrollBar();
        }
        return dialog;
    }
    QPushButton* close = nullptr;
    QScrollBar* bar = nullptr;
};

TEST_F(AboutDialogTest, ScrollingToTheEndAcceptsTheTermsOnce) {
    Preferences().setEulaAccepted(false);
    build();
    QDialog* dialog = openAbout();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Informazioni");
    // The range must be long enough for the middle to lie well short of the end, or the half-way
    // step below would prove nothing.
    ASSERT_GT(bar->maximum(), 100);
    EXPECT_FALSE(close->isEnabled());

    // Part way and back does not count; Escape does not get out either.
    bar->setValue(bar->maximum() / 2);
    bar->setValue(0);
    QTest::keyClick(dialog, Qt::Key_Escape);
    pump();
    EXPECT_FALSE(close->isEnabled());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(Preferences().eulaAccepted());

    // The end is reached 10 steps before the maximum: with a maximum of 500, 489 is not enough and
    // 490 is.
    bar->setValue(bar->maximum() - 11);
    EXPECT_FALSE(close->isEnabled());
    bar->setValue(bar->maximum() - 10);
    EXPECT_TRUE(close->isEnabled());
    // Acceptance is stored by the scrolling, before the button is clicked.
    EXPECT_TRUE(Preferences().eulaAccepted());

    close->click();
    pump();
    // The dialog is gone, and `close` and `bar` with it, so the button is looked up afresh below.
    EXPECT_EQ(window->findChild<QDialog*>("aboutDialog"), nullptr);

    // Opened again from the header: already accepted, "Chiudi" works at once.
    click("aboutButton");
    dialog = window->findChild<QDialog*>("aboutDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->findChild<QPushButton*>("closeAboutButton")->isEnabled());
}

TEST_F(AboutDialogTest, CopyPutsTheWholeTermsOnTheClipboardBeforeAcceptance) {
    Preferences().setEulaAccepted(false);
    build();
    QDialog* dialog = openAbout();
    ASSERT_NE(dialog, nullptr);
    // Cleared so that text left from earlier cannot satisfy the comparison.
    QApplication::clipboard()->clear();
    dialog->findChild<QToolButton*>("copyTermsButton")->click();
    EXPECT_EQ(QApplication::clipboard()->text(), termsOfUse());
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].title, "Copiato");
    EXPECT_EQ(dialogs->shown[0].message, "EULA copiato negli appunti");
    // Copying the terms does not count as reading them.
    EXPECT_FALSE(close->isEnabled());
}

TEST(TermsOfUseTest, AreItalianMarkdownWithWindowsLineEnds) {
    const QString terms = termsOfUse();
    const QByteArray bytes = terms.toUtf8();
    // The lower bounds keep the line end comparison below from passing on an empty text, where it
    // would be 0 == 0.
    EXPECT_GT(bytes.size(), 40000);
    EXPECT_GT(bytes.count('\n'), 100);
    EXPECT_EQ(bytes.count('\n'), bytes.count("\r\n")); // every line end is CRLF
    EXPECT_TRUE(terms.startsWith("# "));
}

} // namespace
} // namespace nuvra::ui::testing
