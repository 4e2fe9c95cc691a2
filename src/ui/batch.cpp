// Batch conversion: plans an output per listed file, asks once about existing outputs, converts
// on a worker thread with a modal progress dialog, and ends with one summary.

#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "fixer/rules/rule.h"
#include "ui/app.h"
#include "ui/intake.h"
#include "ui/preferences.h"

namespace nuvra::ui {
namespace {

// Integer scale, because QProgressBar takes whole numbers; the worker maps file i of n to i * 1000
// / n.
constexpr int kProgressSteps = 1000; // the bar's 0..1 range in steps

// The progress dialog. Until the batch has finished, closing it in any way (its button, Escape,
// the window manager) only asks for cancellation: the dialog stays up, saying it is stopping,
// until the current file ends and the summary step closes it.
class ProgressDialog : public QDialog {
public:
    // The flags are shared with the worker, which polls `cancel` between files, and with the
    // summary step, which sets `finished`. `onCancel` runs on the first cancel request only.
    ProgressDialog(QWidget* parent, std::shared_ptr<BatchFlags> flags,
                   std::function<void()> onCancel)
        : QDialog(parent), m_flags(std::move(flags)), m_onCancel(std::move(onCancel)) {}

    void reject() override {
        if (m_flags->finished) {
            QDialog::reject();
            return;
        }
        // exchange returns the previous value, so repeated Escape presses or close attempts after
        // the first do nothing.
        if (!m_flags->cancel.exchange(true))
            m_onCancel();
    }

protected:
    void closeEvent(QCloseEvent* event) override {
        if (m_flags->finished) {
            QDialog::closeEvent(event);
            return;
        }
        // Ignoring the event keeps the window on screen; the request then takes the same path as
        // the button and Escape.
        event->ignore();
        reject();
    }

private:
    std::shared_ptr<BatchFlags> m_flags;
    std::function<void()> m_onCancel;
};

// Creates `dir` and its missing parents with permission bits 0755; an existing folder is fine.
Status makeDirectories(const QString& dir) {
    const std::string path = QDir::cleanPath(dir).toStdString();
    // Starts at 1 so the leading slash of an absolute path doesn't produce an empty prefix.
    // cleanPath has already removed doubled and trailing slashes.
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos < path.size() && path[pos] != '/')
            continue;
        const std::string prefix = path.substr(0, pos);
#ifdef _WIN32
        const int rc = ::mkdir(prefix.c_str());
#else
        const int rc = ::mkdir(prefix.c_str(), 0755);
#endif
        if (rc == 0 || errno != EEXIST) {
            if (rc != 0)
                return fail(format("mkdir %s: %s", prefix.c_str(), std::strerror(errno)));
            continue;
        }
        // EEXIST only says that something has this name. stat follows links, so a link to a folder
        // passes, while a plain file or a dangling link is reported as "not a directory".
        struct stat info {};
        if (::stat(prefix.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            return fail(format("mkdir %s: %s", prefix.c_str(), std::strerror(ENOTDIR)));
    }
    return {};
}

// True when anything (file, folder, link) is at `path`.
bool pathExists(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

} // namespace

// The first match wins: the folder chosen in the preferences (blank counts as none), then "output"
// inside the folder recorded in p7mOriginalDir for this input, then "output" beside the input.
// Without a choice, /docs/a.pdf goes to /docs/output. The folder isn't created here; the worker
// does that just before converting.
QString App::resolveOutputDir(const QString& inputPath) const {
    const QString chosen = Preferences().outputDir().trimmed();
    if (!chosen.isEmpty())
        return chosen;
    if (auto it = p7mOriginalDir.find(inputPath); it != p7mOriginalDir.end())
        return QDir(it->second).filePath("output");
    return QDir(QFileInfo(inputPath).path()).filePath("output");
}

// Only computes paths, one item per input in list order. The output keeps the input's file name,
// so it's the folder that separates the two.
std::vector<ConversionItem> App::buildConversionItems() const {
    std::vector<ConversionItem> items;
    items.reserve(inputPaths.size());
    for (const QString& path : inputPaths) {
        ConversionItem item;
        item.inputPath = path;
        item.filename = lastPathElement(path);
        item.outputDir = resolveOutputDir(path);
        item.outPath = QDir(item.outputDir).filePath(item.filename);
        items.push_back(std::move(item));
    }
    return items;
}

QStringList App::existingOutputs(const std::vector<ConversionItem>& items) const {
    QStringList existing;
    for (const ConversionItem& item : items)
        if (pathExists(item.outPath))
            existing << item.outPath;
    return existing;
}

// Settings are read and conflicts settled here, before the worker starts, so the batch runs to its
// end with fixed choices and no further questions. An empty list does nothing.
void App::applyFix() {
    if (inputPaths.isEmpty())
        return;
    Preferences prefs;
    const QString conformance = prefs.conformance();
    const bool pdfua = prefs.pdfua();
    std::vector<ConversionItem> items = buildConversionItems();
    const QStringList existing = existingOutputs(items);
    bool overwrite = true;
    if (!existing.isEmpty()) {
        const QString message = existing.size() == 1
                                    ? fixedText("overwrite_one", {existing[0]})
                                    : fixedText("overwrite_many", {toFormatArg(existing.size())});
        // Answering no doesn't stop the batch: the worker skips the files whose output exists and
        // lists them in the summary.
        overwrite = dialogs().confirm(win, t("warn_title"), message);
    }
    runConversion(std::move(items), "", conformance, pdfua, overwrite);
}

void App::runConversion(std::vector<ConversionItem> items, const QString& author,
                        const QString& conformance, bool applyPDFUA, bool overwrite) {
    // Shared ownership, since the dialog, the worker and the steps it posts each hold the flags
    // and end at different times.
    auto flags = std::make_shared<BatchFlags>();
    auto* label = new QLabel(t("init"));
    auto* buttons = new QDialogButtonBox;
    QPushButton *cancel = buttons->addButton(t("cancel"), QDialogButtonBox::RejectRole);
    // Cancelling shows at once that the batch is stopping; it stops when the current file ends.
    auto* dialog = new ProgressDialog(win, flags, [this, label, cancel] {
        cancel->setEnabled(false);
        label->setText(t("cancelling"));
    });
    dialog->setObjectName("progressDialog");
    dialog->setWindowTitle(t("processing"));
    dialog->setMinimumWidth(380);
    // Adding the widgets to this layout makes them children of the dialog, so they're deleted with
    // it and the raw pointers held by the cancel callback last as long as the dialog does.
    auto* layout = new QVBoxLayout(dialog);
    label->setObjectName("progressLabel");
    label->setWordWrap(true);
    auto* bar = new QProgressBar;
    bar->setObjectName("progressBar");
    bar->setRange(0, kProgressSteps);
    bar->setValue(0);
    bar->setTextVisible(false);
    layout->addWidget(label);
    layout->addWidget(bar);
    cancel->setObjectName("progressCancelButton");
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);

    // Kept in members so that the steps posted by the worker can update the widgets and the
    // summary can close the dialog.
    m_progress = dialog;
    m_progressLabel = label;
    m_progressBar = bar;
    // Modality has to be set before show() to take effect. show() returns at once, unlike exec(),
    // so the worker can be started below.
    dialog->setModal(true);
    dialog->show();

    // Copied here so that the worker has its own list and doesn't read the map, which the
    // interface steps change.
    std::vector<QString> temporaryInputs;
    for (const auto &[path, folder] : p7mOriginalDir)
        temporaryInputs.push_back(path);
    // `mutable` lets the captured vectors be moved into the worker instead of copied.
    runInBackground([this, items = std::move(items), author, conformance, applyPDFUA, overwrite,
                     flags, temporaryInputs]() mutable {
        conversionWorker(std::move(items), author, conformance, applyPDFUA, overwrite, flags,
                         std::move(temporaryInputs));
    });
}

// Runs on a background thread, so widgets are touched only through post(). A file that fails adds
// a line to `details` and the loop goes on; only cancellation ends it early. Whichever way the
// loop ends, temporary inputs are removed and the summary is posted.
void App::conversionWorker(std::vector<ConversionItem> items, QString author, QString conformance,
                           bool applyPDFUA, bool overwrite, std::shared_ptr<BatchFlags> flags,
                           std::vector<QString> temporaryInputs) {
    const int n = static_cast<int>(items.size());
    int converted = 0;
    QStringList details;
    QStringList outputDirs; // distinct folders that received an output, in order
    for (int i = 0; i < n; ++i) {
        // Cancellation takes effect between files.
        if (flags->cancel)
            break;
        const ConversionItem& item = items[i];
        // The name is copied into the step because `item` refers to this function's vector, which
        // may be gone when the step runs.
        post([this, i, n, name = item.filename, flags] {
            // Counts the files finished before this one: with n = 3 the bar shows 0, 333 and 666.
            if (m_progressBar)
                m_progressBar->setValue(i * kProgressSteps / n);
            const QString text = t("processing_file", name, i + 1, n);
            if (m_progressLabel && !flags->cancel) // keep saying that the batch is stopping
                m_progressLabel->setText(text);
            emit progressShown(double(i) / n, text);
        });

        fixer::ConversionOptions options; // MaxDepth 100, everything else empty
        options.Title = item.filename.toStdString();
        options.Author = author.toStdString();
        // The stored choice; a text that names no level (an old or edited setting) converts at
        // level B, as the window shows it.
        options.Level = fixer::rules::parseLevel(conformance.toLower().toStdString())
                            .value_or(fixer::rules::Level::B);
        options.ApplyPDFUA = applyPDFUA;

        if (Status made = makeDirectories(item.outputDir); !made) {
            details << fixedText("detail_output_folder",
                                 {item.filename, toFormatArg(made.error().message())});
            continue;
        }
        // Looks again at the moment of writing, so with overwriting refused, an output that
        // appeared after the question is kept too.
        if (overwrite || !pathExists(item.outPath)) {
            Status status = m_hooks.convert(QFile::encodeName(item.inputPath).toStdString(),
                                            QFile::encodeName(item.outPath).toStdString(), options);
            if (!status)
                details << fixedText("detail_processing",
                                     {item.filename, toFormatArg(status.error().message())});
            else {
                ++converted;
                // Keeps one entry per folder; showResults picks its message by their number.
                if (!outputDirs.contains(item.outputDir))
                    outputDirs << item.outputDir;
            }
        } else {
            details << fixedText("detail_output_exists", {item.filename});
        }
    }
    // Temporary inputs made by the window itself go with the batch, converted or not.
    for (const QString& path : temporaryInputs)
        QFile::remove(path);
    post([this, flags, converted, details, outputDirs] {
        showSummary(flags, converted, details, outputDirs);
    });
}

// Final step of a batch, on the interface thread. Cancellation is checked first, so a batch
// cancelled during its last file is reported as cancelled, with the converted count but without
// the collected details.
void App::showSummary(std::shared_ptr<BatchFlags> flags, int converted, QStringList details,
                      QStringList outputDirs) {
    // Must come before close(): until it's set, the dialog treats closing as a cancel request and
    // stays open.
    flags->finished = true;
    if (m_progress) {
        m_progress->close();
        m_progress->deleteLater();
    }
    if (flags->cancel) {
        showResults(t("canceled"), t("canceled_msg", converted), outputDirs);
    } else if (!details.isEmpty()) {
        dialogs().error(win, t("completed_err_msg", converted, details.size()) + "\n\nDettagli:\n" +
                                 details.join("\n"));
    } else {
        showResults(t("completed"), t("completed_msg", converted), outputDirs);
    }
    // Cleared after every outcome, cancelled or failed included, because the temporary inputs have
    // been deleted and their entries would name missing files.
    p7mOriginalDir = {};
    inputPaths.clear();
    refreshUI();
    emit batchFinished();
}

// The button that opens the folder is offered only when all outputs went to one folder; with
// several there is no single one to open.
void App::showResults(const QString& title, const QString& message,
                      const QStringList& outputDirs) {
    if (outputDirs.isEmpty()) { // nothing was written
        dialogs().information(win, title, message);
        return;
    }
    if (outputDirs.size() > 1) {
        dialogs().information(win, title, message + "\n\n" + t("results_next_to_originals"));
        return;
    }
    // Native separators are for display only; openFolder gets the path as stored.
    const QString folder = QDir::toNativeSeparators(QDir::cleanPath(outputDirs.first()));
    if (dialogs().informationWithAction(win, title,
                                        message + "\n\n" + t("results_folder", folder),
                                        t("open_folder")))
        openFolder(outputDirs.first());
}

void App::openFolder(const QString& folder) {
    const QUrl url = QUrl::fromLocalFile(QDir::cleanPath(folder));
    // A hook replaces the desktop's handler and receives the encoded file URL as text, with a
    // space as %20.
    if (m_hooks.openUrl)
        m_hooks.openUrl(url.toString(QUrl::FullyEncoded));
    else
        QDesktopServices::openUrl(url);
}

// The picker opens from the event loop, so this call returns at once. Cancelling, an error or an
// empty choice leaves the stored folder as it was.
void App::pickOutputDirectory() {
    post([this] {
        PickResult result = dialogs().pickFolder(win);
        if (result.cancelled || result.error == "Cancelled")
            return;
        if (!result.error.isEmpty()) {
            dialogs().error(win, result.error);
            return;
        }
        if (result.paths.isEmpty() || result.paths.first().isEmpty())
            return;
        Preferences().setOutputDir(result.paths.first());
        refreshUI();
    });
}

} // namespace nuvra::ui
