// Language dialog: one flag button per language; picking one rebuilds the window in it.

#include <QCoreApplication>
#include <QDialog>
#include <QLibraryInfo>
#include <QTranslator>
#include <QDialogButtonBox>
#include <QMainWindow>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/app.h"
#include "ui/preferences.h"
#include "ui/theme.h"
#include "util/diag_log.h"

namespace nuvra::ui {

// Swaps the translator for Qt's own texts, such as standard button labels. The old one is
// uninstalled before the new one is tried, so a failed load leaves Qt's built-in source texts
// rather than those of the previous language.
bool App::loadQtTranslations() {
    if (m_qtTranslator) {
        QCoreApplication::removeTranslator(m_qtTranslator.get());
        m_qtTranslator.reset();
    }
    const Lang lang = currentLanguage();
    const char *locale = "it"; // an unknown code reads as Italian, like the window's texts
    for (const LanguageInfo& language : languages())
        if (lang == language.code)
            locale = language.qtLocale;
    auto translator = std::make_unique<QTranslator>();
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QString("qtbase_%1").arg(locale), folder)) {
        diagLog("Traduzioni di Qt non trovate per", locale, "in", folder.toStdString());
        return false;
    }
    QCoreApplication::installTranslator(translator.get());
    // Installing does not transfer ownership: the member must keep the translator alive while the
    // application uses it.
    m_qtTranslator = std::move(translator);
    return true;
}

// Returns as soon as the dialog is shown, so the dialog lives on the heap and WA_DeleteOnClose
// frees it on either way out.
void App::showLanguageSettings() {
    auto* dialog = new QDialog(win);
    dialog->setObjectName("languageDialog");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(t("language_settings"));

    auto* layout = new QVBoxLayout(dialog);
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(12, 12, 12, 12);
    for (const LanguageInfo& language : languages()) {
        auto* button = new QPushButton(QIcon(wavingFlag(language.flagImage)),
                                       QString::fromUtf8(language.displayName));
        button->setObjectName(QString("lang_%1").arg(language.code));
        button->setIconSize({40, 30});
        button->setStyleSheet("text-align: left; padding: 4px 10px;");
        // A copy for the lambda, which runs long after this loop iteration has ended.
        const QString code = language.code;
        connect(button, &QPushButton::clicked, dialog, [this, dialog, code] {
            // Storing comes first, because the translator and the rebuilt window both depend on
            // the language in use. The dialog closes last, as closing schedules its deletion.
            Preferences().setLanguage(code);
            loadQtTranslations();
            refreshUI();
            dialog->close();
        });
        column->addWidget(button);
    }
    // Adding to the layout gives the parentless list an owner, the dialog.
    layout->addWidget(list);

    auto* buttons = new QDialogButtonBox;
    QPushButton *cancel = buttons->addButton(t("cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName("languageCancelButton");
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);

    dialog->setModal(true);
    dialog->show();
}

} // namespace nuvra::ui
