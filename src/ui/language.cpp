// Language dialog: one flag button per language; picking one rebuilds the window in it.

#include <QDialog>
#include <QDialogButtonBox>
#include <QMainWindow>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/app.h"
#include "ui/preferences.h"
#include "ui/theme.h"

namespace nuvra::ui {

void App::showLanguageSettings() {
    auto *dialog = new QDialog(win);
    dialog->setObjectName("languageDialog");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(t("language_settings"));

    auto *layout = new QVBoxLayout(dialog);
    auto *list = new QWidget;
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(12, 12, 12, 12);
    for (const LanguageInfo &language : languages()) {
        auto *button = new QPushButton(QIcon(wavingFlag(language.flagImage)),
                                       QString::fromUtf8(language.displayName));
        button->setObjectName(QString("lang_%1").arg(language.code));
        button->setIconSize({40, 30});
        button->setStyleSheet("text-align: left; padding: 4px 10px;");
        const QString code = language.code;
        connect(button, &QPushButton::clicked, dialog, [this, dialog, code] {
            Preferences().setLanguage(code);
            refreshUI();
            dialog->close();
        });
        column->addWidget(button);
    }
    layout->addWidget(list);

    auto *buttons = new QDialogButtonBox;
    QPushButton *cancel = buttons->addButton(t("cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName("languageCancelButton");
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);

    dialog->setModal(true);
    dialog->show();
}

} // namespace nuvra::ui
