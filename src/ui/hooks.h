#pragma once
// What the window asks of the outside world: standard dialogs, native pickers, the conversion
// engine, the update check and the browser. The desktop uses the real ones; tests hand in their
// own to answer questions and record what was shown.

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>

#include "fixer/conversion_options.h"
#include "util/error.h"
#include "update/update.h"

class QWidget;

namespace nuvra::ui {

// Outcome of a native picker: chosen paths, or a cancellation, or an error text.
struct PickResult {
    QStringList paths;
    bool cancelled = false;
    QString error;
};

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Standard information dialog; returns when dismissed.
    virtual void information(QWidget* parent, const QString& title, const QString& message) = 0;
    // Standard information dialog with one more button labelled `action`; true when the user
    // chose that button.
    virtual bool informationWithAction(QWidget* parent, const QString& title,
                                       const QString& message, const QString& action) = 0;
    // Standard error dialog; returns when dismissed.
    virtual void error(QWidget* parent, const QString& message) = 0;
    // Standard yes/no question; true for yes.
    virtual bool confirm(QWidget* parent, const QString& title, const QString& message) = 0;
    // Native open dialog, several files, one named type filter.
    virtual PickResult pickFiles(QWidget* parent, const QString& filterName,
                                 const QStringList& patterns) = 0;
    // Native folder dialog.
    virtual PickResult pickFolder(QWidget* parent) = 0;
};

// Message boxes and file dialogs of Qt.
std::shared_ptr<Dialogs> makeStandardDialogs();

using ConvertFn = std::function<Status(const std::string& inputPath, const std::string& outputPath,
                                       fixer::ConversionOptions options)>;
using UpdateCheckFn = std::function<update::UpdateCheck()>;
using UrlOpener = std::function<void(const QString& url)>;

struct Hooks {
    std::shared_ptr<Dialogs> dialogs; // standard dialogs when null
    ConvertFn convert;                // FixPDFA when empty
    UpdateCheckFn checkUpdate;        // update::CheckUpdate when empty
    UrlOpener openUrl; // the desktop's handler (browser, file manager) when empty
};

} // namespace nuvra::ui
