/*
 * Implements the Dialogs interface with Qt's stock message boxes and file choosers. Callers get
 * the class through makeStandardDialogs() and see just the interface. The calls block until the
 * user answers, and the object itself holds no state between them.
 */
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include "ui/hooks.h"
#include "ui/i18n.h"

namespace nuvra::ui {
namespace {

class StandardDialogs : public Dialogs {
public:
    void information(QWidget* parent, const QString& title, const QString& message) override {
        QMessageBox::information(parent, title, message);
    }
    bool informationWithAction(QWidget* parent, const QString& title, const QString& message,
                               const QString& action) override {
        QMessageBox box(QMessageBox::Information, title, message, QMessageBox::Ok, parent);
        QPushButton* chosen = box.addButton(action, QMessageBox::ActionRole);
        // Enter then means plain acknowledgement, and the extra action takes a deliberate choice.
        box.setDefaultButton(QMessageBox::Ok);
        box.exec();
        // The box owns both buttons and is still alive here, so comparing pointers is valid.
        return box.clickedButton() == chosen;
    }
    void error(QWidget* parent, const QString& message) override {
        // The title is looked up per call, so it follows a change of language.
        QMessageBox::critical(parent, lookup(currentLanguage(), "error_title", {}), message);
    }
    bool confirm(QWidget* parent, const QString& title, const QString& message) override {
        // Closing the box without a choice counts as No.
        return QMessageBox::question(parent, title, message, QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    }
    PickResult pickFiles(QWidget* parent, const QString& filterName,
                         const QStringList& patterns) override {
        // Qt's filter syntax: name "PDF" with patterns *.pdf and *.PDF gives "PDF (*.pdf *.PDF)".
        const QString filter = filterName + " (" + patterns.join(' ') + ")";
        PickResult result;
        result.paths = QFileDialog::getOpenFileNames(parent, QString(), QString(), filter);
        // Qt reports a dismissed dialog as an empty selection; it has no error channel.
        result.cancelled = result.paths.isEmpty();
        return result;
    }
    PickResult pickFolder(QWidget* parent) override {
        PickResult result;
        QString dir = QFileDialog::getExistingDirectory(parent);
        if (dir.isEmpty())
            result.cancelled = true;
        else
            result.paths << dir;
        return result;
    }
};

} // namespace

std::shared_ptr<Dialogs> makeStandardDialogs() {
    return std::make_shared<StandardDialogs>();
}

} // namespace nuvra::ui
