// About dialog with the terms of use, which the user accepts by scrolling through them.

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDialog>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/about.h"
#include "ui/app.h"
#include "ui/preferences.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace nuvra::ui {
namespace {

// A dialog that only its close button may end while the terms are not yet accepted.
class AboutDialog : public QDialog {
public:
    using QDialog::QDialog;
    // Read by both reject and closeEvent. It starts from the stored preference and turns true once
    // the terms are scrolled to their end.
    bool accepted = false;

    // The Escape key arrives here without a close event, so closeEvent alone would not hold the
    // dialog open.
    void reject() override {
        if (accepted)
            QDialog::reject();
    }

protected:
    // Handles the window's own close button and close(). Once accepted, the base class ends the
    // dialog through reject, which then lets it pass too.
    void closeEvent(QCloseEvent* event) override {
        if (accepted)
            QDialog::closeEvent(event);
        else
            event->ignore();
    }
};

} // namespace

// Returns empty text when the resource cannot be opened. The file is read again on every call.
QString termsOfUse() {
    QFile file(":/texts/terms_of_use.md");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

void App::ShowAboutDialog() {
    auto* dialog = new AboutDialog(win);
    dialog->setObjectName("aboutDialog");
    // Nothing else deletes the dialog before its parent window goes, so closing it also frees it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(t("about_btn"));

    // Heading: title, separator, "EULA" with the copy button at its right.
    auto* heading = new QWidget;
    auto* headingBox = new QVBoxLayout(heading);
    headingBox->setContentsMargins(0, 0, 0, 0);
    headingBox->addWidget(styledLabel(t("about_title"), true, false, Qt::AlignCenter, true));
    headingBox->addWidget(separator());
    auto* eulaRow = new QHBoxLayout;
    eulaRow->addWidget(styledLabel("EULA", true, false, Qt::AlignLeading | Qt::AlignVCenter), 1);
    auto* copy = new QToolButton;
    copy->setObjectName("copyTermsButton");
    copy->setIcon(themeIcon("copy"));
    makeLowImportance(copy);
    // The dialog is the context object, so the connection ends with it. The clipboard gets the
    // Markdown source, not the rendered text shown in the label.
    connect(copy, &QToolButton::clicked, dialog, [this, dialog] {
        QApplication::clipboard()->setText(termsOfUse());
        dialogs().information(dialog, fixedText("terms_copied_title"), fixedText("terms_copied"));
    });
    eulaRow->addWidget(copy);
    headingBox->addLayout(eulaRow);

    // Terms: rich text without a scroller of its own, inside a vertical scroll container.
    auto* terms = new QLabel;
    terms->setObjectName("termsText");
    terms->setTextFormat(Qt::MarkdownText);
    terms->setText(termsOfUse());
    terms->setWordWrap(true);
    terms->setAlignment(Qt::AlignTop | Qt::AlignLeading);
    terms->setContentsMargins(4, 4, 4, 4);
    auto* scroller = new QScrollArea;
    scroller->setObjectName("termsScroller");
    // The label takes the width of the viewport and, with word wrap on, grows in height instead.
    // That is why the horizontal bar can stay off.
    scroller->setWidgetResizable(true);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setWidget(terms);

    // Foot: copyright (paired line breaks made single) and the icon credit.
    auto* foot = new QWidget;
    auto* footBox = new QVBoxLayout(foot);
    footBox->setContentsMargins(0, 0, 0, 0);
    footBox->addWidget(separator());
    footBox->addWidget(styledLabel(t("about_copyright").replace("\n\n", "\n"), false, true,
                                   Qt::AlignCenter, true));
    footBox->addWidget(styledLabel(t("icons_credit"), false, true, Qt::AlignCenter, true));

    auto* tabPage = new QWidget;
    auto* tabBox = new QVBoxLayout(tabPage);
    tabBox->addWidget(heading);
    tabBox->addWidget(scroller, 1);
    tabBox->addWidget(foot);
    auto* tabs = new QTabWidget;
    tabs->setTabPosition(QTabWidget::North);
    tabs->addTab(tabPage, t("info_btn"));

    // Terms accepted in an earlier dialog leave the close button enabled from the start, and the
    // scroll bar is then not watched at all.
    dialog->accepted = Preferences().eulaAccepted();
    auto* close = new QPushButton("Chiudi");
    close->setObjectName("closeAboutButton");
    connect(close, &QPushButton::clicked, dialog, [dialog] {
        // The flag must be true before close() runs, because closeEvent ignores the event
        // otherwise.
        dialog->accepted = true;
        dialog->close();
    });
    if (!dialog->accepted) {
        close->setEnabled(false);
        QScrollBar* bar = scroller->verticalScrollBar();
        connect(bar, &QScrollBar::valueChanged, dialog, [dialog, bar, close](int offset) {
            // With a maximum of 0, offset 0 would pass the test below, since 0 >= -10. After
            // acceptance, further scrolling stores nothing again.
            if (dialog->accepted || bar->maximum() <= 0)
                return;
            // Within 10 units of the end of the terms.
            if (offset >= bar->maximum() - 10) {
                // With a maximum of 1200, any offset from 1190 up gets here. The stored preference
                // spares the user the scrolling the next time the dialog opens.
                dialog->accepted = true;
                Preferences().setEulaAccepted(true);
                close->setEnabled(true);
            }
        });
    }

    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(tabs, 1);
    layout->addWidget(close);
    // show() returns at once, unlike exec(), so modality is what keeps the user off the other
    // windows. It has to be set before the dialog is shown.
    dialog->setModal(true);
    dialog->resize(560, 620);
    dialog->show();
}

} // namespace nuvra::ui
