// Draws the window's states into PNG files: ui_screenshots <folder> [light|dark].
// Meant to be run under xvfb-run so the images come from a real X server.

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "fixer/fixer.h"

#include "../support/pdf_fixtures.h"
#include "ui/preferences.h"
#include "ui/theme.h"
#include "ui_fixture.h"

using namespace nuvra::ui;
using namespace nuvra::ui::testing;

namespace {

// Dialogs shown without blocking, so they can be drawn.
class VisibleDialogs : public RecordingDialogs {
public:
    // Becomes null by itself once the box is destroyed, so a caller can test it before drawing and
    // does not reach a deleted widget.
    QPointer<QWidget> last;
    void information(QWidget* parent, const QString& title, const QString& message) override {
        show(QMessageBox::Information, parent, title, message);
    }
    // Returns before anyone could press a button, so the answer is fixed: the extra action counts
    // as not taken.
    bool informationWithAction(QWidget* parent, const QString& title, const QString& message,
                               const QString& action) override {
        show(QMessageBox::Information, parent, title, message, action);
        return false;
    }
    void error(QWidget* parent, const QString& message) override {
        show(QMessageBox::Critical, parent, errorTitle(), message);
    }

private:
    static QString errorTitle() { return lookup(currentLanguage(), "error_title", {}); }
    void show(QMessageBox::Icon icon, QWidget* parent, const QString& title, const QString& text,
              const QString& action = {}) {
        auto* box = new QMessageBox(icon, title, text, QMessageBox::Ok, parent);
        if (!action.isEmpty())
            box->addButton(action, QMessageBox::ActionRole);
        // The box outlives this call because nothing waits for it. Closing it then deletes it,
        // which in turn clears last.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->show();
        last = box;
    }
};

// Pending events are handled first so that the picture shows the finished layout. The widget must
// not be null, since it is used without a check.
void save(QWidget* widget, const QString& folder, const QString& name) {
    pump();
    widget->grab().save(QDir(folder).filePath(name + ".png"));
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir scratch;
    // XDG_CONFIG_HOME is the base folder for per-user configuration. It is redirected before the
    // application object and Preferences exist, so that settings which follow it stay out of the
    // user's own folder.
    qputenv("XDG_CONFIG_HOME", scratch.filePath("config").toUtf8());
    QApplication application(argc, argv);
    const QString folder = argc > 1 ? argv[1] : ".";
    const bool dark = argc > 2 && QString(argv[2]) == "dark";
    // A third argument picks the language code. Italian adds nothing to the file names, so "out
    // dark deu" gives window_files_dark_deu.png, while "out dark" gives window_files_dark.png.
    const QString language = argc > 3 ? argv[3] : "ita";
    const QString suffix =
        (dark ? "_dark" : "_light") + QString(language == "ita" ? "" : "_" + language);
    QDir().mkpath(folder);

    Preferences prefs;
    prefs.setLangInitialized(true);
    prefs.setEulaAccepted(true);
    prefs.setLanguage(language);
    auto dialogs = std::make_shared<VisibleDialogs>();
    QMainWindow window;
    window.setWindowTitle(tr(&application, "window_title"));
    Hooks hooks;
    hooks.dialogs = dialogs;
    // An empty result in place of a real update check, so the pictures do not depend on one.
    hooks.checkUpdate = [] { return nuvra::update::UpdateCheck{}; };
    auto app = NewApp(&application, &window, hooks);
    if (dark)
        QApplication::setPalette(darkPalette());
    window.setCentralWidget(app->BuildLayout());
    window.setFixedSize(500, 600);
    window.show();
    save(&window, folder, "window_no_files" + suffix);

    // These files need not exist, as only their names are drawn. The long one added below shows
    // how a row copes with a name wider than the window.
    for (int i = 0; i < 4; ++i)
        app->inputPaths << QString("/home/user/Documents/report_%1.pdf").arg(i + 1);
    app->inputPaths << "/home/user/Documents/a_much_longer_file_name_for_the_quarterly_review_of_"
                       "the_regional_offices_with_every_appendix_and_the_signed_minutes.pdf";
    app->refreshUI();
    save(&window, folder, "window_files" + suffix);

    app->ShowAboutDialog();
    pump();
    save(window.findChild<QDialog*>("aboutDialog"), folder, "about" + suffix);
    window.findChild<QDialog*>("aboutDialog")->close();

    app->showLanguageSettings();
    pump();
    save(window.findChild<QDialog*>("languageDialog"), folder, "language" + suffix);
    window.findChild<QDialog*>("languageDialog")->close();
    // Lets the closed dialogs finish their pending events and deletions before the App that opened
    // them is replaced.
    pump();

    // A batch: the progress dialog while the first file waits, then each kind of summary.
    nuvra::testing::TempDir work;
    std::mutex mutex;
    std::condition_variable wake;
    bool hold = true;
    // Holds a conversion until runBatch clears hold, which freezes the batch while the progress
    // dialog is drawn. The lock is kept through FixPDFA, so conversions run one at a time.
    hooks.convert = [&](const std::string& in, const std::string& out,
                        nuvra::fixer::ConversionOptions options) {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return !hold; });
        return nuvra::fixer::FixPDFA(in, out, options);
    };
    // Hooks are handed over when an App is created, so the new convert hook needs a new App. The
    // old one goes first because both work on the same window.
    app.reset();
    app = NewApp(&application, &window, hooks);
    if (dark)
        QApplication::setPalette(darkPalette());
    window.setCentralWidget(app->BuildLayout());
    pump();
    // Writes real PDFs, starts the batch with conversion held, draws the progress dialog if
    // wanted, then releases the hold and draws the summary. The name selects the picture's file
    // name and also whether the progress dialog is saved.
    auto runBatch = [&](const QString& name, const QStringList& files, bool cancel) {
        app->inputPaths.clear();
        for (const QString& file : files) {
            const auto path = work.file(file.toStdString());
            std::filesystem::create_directories(path.parent_path());
            nuvra::testing::writeFile(path, nuvra::testing::helloPdf());
            app->inputPaths << QString::fromStdString(path.string());
        }
        app->refreshUI();
        pump();
        bool finished = false;
        auto connection =
            QObject::connect(app.get(), &App::batchFinished, [&finished] { finished = true; });
        hold = true;
        app->applyFix();
        waitUntil([&] { return app->progressDialog() && app->progressDialog()->isVisible(); });
        QThread::msleep(200);
        pump();
        if (name == "summary_completed")
            save(app->progressDialog(), folder, "progress" + suffix);
        if (cancel) {
            // Rejecting the dialog stands for the user's cancel. The conversion is still held at
            // this point, so the stopping state lasts long enough to be drawn.
            app->progressDialog()->reject();
            save(app->progressDialog(), folder, "progress_stopping" + suffix);
        }
        {
            // Changing the flag under the mutex keeps a converter from missing the wake-up between
            // testing hold and going to sleep.
            std::lock_guard lock(mutex);
            hold = false;
        }
        wake.notify_all();
        waitUntil([&] { return finished; }, 60000);
        // The connected lambda refers to finished, which ends with this call, while app lives on
        // into the next batch.
        QObject::disconnect(connection);
        if (dialogs->last) {
            save(dialogs->last, folder, name + suffix);
            dialogs->last->close();
        }
    };
    runBatch("summary_completed", {"a/one.pdf", "a/two.pdf", "a/three.pdf"}, false);
    std::filesystem::create_directories(work.file("b"));
    // A plain file named output blocks the creation of that folder, so b/one.pdf fails while
    // c/two.pdf has no such obstacle.
    nuvra::testing::writeFile(work.file("b/output"), "a file where the folder should be");
    runBatch("summary_errors", {"b/one.pdf", "c/two.pdf"}, false);
    runBatch("summary_canceled", {"d/one.pdf", "d/two.pdf", "d/three.pdf"}, true);
    return 0;
}
