#pragma once
// The desktop application object: the list of files to convert, the window it composes, and the
// handlers behind every widget. Lives on the interface thread; background work posts back to it.

#include <QColor>
#include <QDialog>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QProgressBar>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "ui/hooks.h"
#include "ui/i18n.h"

class QApplication;
class QTranslator;
class QMainWindow;
class QWidget;

namespace nuvra::ui {

// One planned conversion of the batch.
struct ConversionItem {
    QString inputPath; // the listed path
    QString filename;  // last path element of inputPath
    QString outputDir; // folder receiving the output
    QString outPath;   // outputDir joined with filename
};

// One item of a drop: a local file, used where it is, or data handed over by another program
// without a local file, which is copied into the temporary folder.
struct DroppedItem {
    QString name;      // last path element
    QString localPath; // empty when the item is not a local file
    QByteArray data;   // content of an item without a local file
    bool hasData = false;
};

// State shared by the interface thread and one batch worker.
struct BatchFlags {
    std::atomic<bool> cancel{false};
    std::atomic<bool> finished{false};
};

class App : public QObject {
    Q_OBJECT
public:
    App(QApplication* toolkitApp, QMainWindow* win, Hooks hooks);
    ~App() override;

    QApplication* toolkitApp;
    QMainWindow* win;
    QStringList inputPaths;                    // files to convert, in the order added
    std::map<QString, QString> p7mOriginalDir; // temporary input -> folder it stands for
    QPointer<QWidget> mainContent;             // holder of the window's whole content

    // Text of `key` in the current language, formatted when arguments are given.
    template <class... Args> QString t(const char* key, Args &&...args) const {
        return lookup(currentLanguage(), key, {toFormatArg(std::forward<Args>(args))...});
    }

    // Window composition.
    QWidget* BuildLayout();
    void refreshUI(); // posts a full rebuild; callable from any thread

    // Language, About dialog, footer.
    void showLanguageSettings();
    // Loads Qt's own translations (standard buttons, pickers) for the chosen language, replacing
    // those of the previous one; open windows follow at once. False when none could be loaded.
    bool loadQtTranslations();
    void ShowAboutDialog();
    QWidget* buildFooter();
    QByteArray getLumenaraLogoData() const;
    static QString footerLink();

    // File intake.
    void setupDropZone(QWidget* zone);
    void processDroppedFiles(QStringList paths); // background threads only
    void openFileBrowser();
    void removeInputAt(int index);
    QColor getDropzoneBgColor() const;
    // Checks dropped local files, copies items without a local file into the temporary folder,
    // and hands the paths on (drop reader thread).
    void readDroppedItems(const QList<DroppedItem>& items);

    // Batch conversion.
    void applyFix();
    std::vector<ConversionItem> buildConversionItems() const;
    QString resolveOutputDir(const QString& inputPath) const;
    QStringList existingOutputs(const std::vector<ConversionItem>& items) const;
    void runConversion(std::vector<ConversionItem> items, const QString& author,
                       const QString& conformance, bool applyPDFUA, bool overwrite);
    void pickOutputDirectory();

    // Runs `work` on a background thread owned by this object.
    void runInBackground(std::function<void()> work);
    // Waits up to `msecs` for every background task of this object to end.
    bool waitForBackgroundTasks(int msecs) { return m_tasks.waitForDone(msecs); }
    // Runs `work` on the interface thread after the events already queued.
    void post(std::function<void()> work);
    // Starts the update check and posts its notice when a newer version exists.
    void startUpdateCheck();

    Dialogs& dialogs() const { return *m_hooks.dialogs; }
    // The progress dialog of the running batch, if any.
    QDialog* progressDialog() const { return m_progress; }

signals:
    void rebuilt();       // after every rebuild of the window content
    void batchFinished(); // after the summary step of a batch
    // After the progress dialog took a new position: bar fraction and label text.
    void progressShown(double fraction, const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    QWidget* buildHeader();
    QWidget* buildDropZone();
    QWidget* buildOptions();
    QWidget* buildFileList();
    QWidget* buildActionRow();
    void clearList();
    void onLevelChosen(const QString& option);
    void conversionWorker(std::vector<ConversionItem> items, QString author, QString conformance,
                          bool applyPDFUA, bool overwrite, std::shared_ptr<BatchFlags> flags,
                          std::vector<QString> temporaryInputs);
    void showSummary(std::shared_ptr<BatchFlags> flags, int converted, QStringList details,
                     QStringList outputDirs);
    // Summary that names where the outputs are, offering to open a single folder.
    void showResults(const QString& title, const QString& message, const QStringList& outputDirs);
    void openFolder(const QString& folder);

    Hooks m_hooks;
    std::unique_ptr<QTranslator> m_qtTranslator;
    QThreadPool m_tasks;
    std::function<void(const QList<DroppedItem> &)> m_dropHandler;
    int m_listScroll = 0; // scroll offset of the file list when the rebuild began
    QPointer<QDialog> m_progress;
    QPointer<QLabel> m_progressLabel;
    QPointer<QProgressBar> m_progressBar;
};

// Creates the App: installs the theme, makes the first-start language choice and starts the
// update check.
std::unique_ptr<App> NewApp(QApplication* toolkitApp, QMainWindow* window, Hooks hooks = {});

} // namespace nuvra::ui
