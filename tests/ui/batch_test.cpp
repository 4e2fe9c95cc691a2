/*
 * Tests the batch conversion from the window: files are listed, the fix button is clicked, and the
 * outputs, progress texts and recorded dialogs are checked. Conversions go through the real engine
 * on small PDFs in a temporary folder; the cancel test wraps the engine call so that it can hold a
 * file half way. A batch runs while the test keeps waiting for its finished signal, so tests
 * connect to that signal before they click. The last tests run no batch and cover only the choice
 * of the output folder.
 */
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <unistd.h>

#include "fixer/fixer.h"
#include "support/pdf_fixtures.h"
#include "ui/preferences.h"
#include "ui/widgets.h"
#include "ui_fixture.h"

namespace nuvra::ui::testing {
namespace {

using nuvra::testing::helloPdf;
using nuvra::testing::readFile;
using nuvra::testing::writeFile;

class BatchTest : public WindowTest {
protected:
    // Creates the folder as well as naming it. An absolute path is taken as it is, so a path this
    // returned can be extended and passed in again.
    QString dir(const QString& relative) const {
        const QString path =
            QDir(QString::fromStdString(folder.path().string())).filePath(relative);
        QDir().mkpath(path);
        return path;
    }
    // Lists real one-page PDFs named `names` in `folderName`.
    QStringList listPdfs(const QString& folderName, const QStringList& names) {
        QStringList paths;
        for (const QString& name : names) {
            paths << QDir(dir(folderName)).filePath(name);
            writeFile(paths.last().toStdString(), helloPdf());
        }
        // The paths go straight into the app's list, without a file dialog, so the window has to
        // be refreshed by hand before a click. They are appended: a second call adds to the first.
        app->inputPaths << paths;
        app->refreshUI();
        pump();
        return paths;
    }
    void runBatch() {
        bool finished = false;
        // Connected before the click, so the signal cannot be missed.
        QObject::connect(app.get(), &App::batchFinished, [&finished] { finished = true; });
        click("fixButton");
        ASSERT_TRUE(waitUntil([&] { return finished; }, 60000));
    }
    static bool qpdfCheckPasses(const QString& path) {
        const std::string command = "qpdf --check '" + path.toStdString() + "' >/dev/null 2>&1";
        // Stricter than "readable": qpdf exits with 3 for warnings alone, and that fails here too.
        // So does a system without qpdf.
        return std::system(command.c_str()) == 0;
    }

    // GoogleTest makes a new fixture object for each test, so no test sees the files of another.
    nuvra::testing::TempDir folder;
};

TEST_F(BatchTest, ThreeFilesAreConvertedIntoOutputFoldersWithProgressAndSummary) {
    // Set before build(), so the window is built with English texts.
    Preferences().setLanguage("eng");
    build();
    const QStringList inputs = listPdfs("src", {"one.pdf", "two.pdf", "three.pdf"});
    dialogs->takeAction = true; // open the folder from the summary
    QStringList progress;
    QObject::connect(app.get(), &App::progressShown,
                     [&progress](double, const QString& text) { progress << text; });
    runBatch();

    // Comparing the whole list also catches a text that is repeated, missing or out of order.
    EXPECT_EQ(progress, QStringList({"Processing: one.pdf (1 of 3)", "Processing: two.pdf (2 of 3)",
                                     "Processing: three.pdf (3 of 3)"}));
    for (const char *name : {"one.pdf", "two.pdf", "three.pdf"}) {
        const QString out = QDir(dir("src/output")).filePath(name);
        EXPECT_TRUE(qpdfCheckPasses(out)) << out.toStdString();
    }
    ASSERT_EQ(dialogs->shown.size(), 1u); // no overwrite question
    EXPECT_EQ(dialogs->shown[0].title, "Completed");
    EXPECT_EQ(dialogs->shown[0].message,
              "All 3 files have been fixed and saved in their respective output/ folders.\n\n"
              "The fixed files are in the folder:\n" +
                  dir("src/output"));
    EXPECT_EQ(dialogs->shown[0].action, "Open folder");
    EXPECT_EQ(openedUrls, QStringList({QUrl::fromLocalFile(dir("src/output")).toString()}));
    // After the batch the list is empty and the window is back at its drop zone.
    EXPECT_TRUE(app->inputPaths.isEmpty());
    EXPECT_NE(find("dropZone"), nullptr);
    EXPECT_EQ(app->progressDialog(), nullptr);
}

TEST_F(BatchTest, ExistingOutputsAreAskedAboutOnceAndTheAnswerHolds) {
    // In `question` the %1 stands for the path of the existing a.pdf, in `summary` for the output
    // folder.
    struct Case {
        QStringList existing;
        bool answer;
        QString question;
        QString summaryKind;
        QString summary;
    };
    // With "no", the two conflicting files count as errors and only c.pdf is converted; with
    // "yes", the single conflict is replaced and all 3 files succeed.
    const std::vector<Case> cases = {
        {{"a.pdf", "b.pdf"},
         false,
         "Sono stati trovati 2 file di output gia' esistenti.\nVuoi sostituirli?\n\nLa scelta "
         "verra' applicata a tutti i file in conflitto.",
         "error",
         "Processo terminato.\n1 file completati.\n2 file hanno riscontrato errori.\n\nDettagli:\n"
         "a.pdf: file di output gia' esistente, conversione saltata\n"
         "b.pdf: file di output gia' esistente, conversione saltata"},
        {{"a.pdf"},
         true,
         "Il file di output esiste gia':\n%1\n\nVuoi sostituirlo?",
         "information",
         "Tutti i 3 file sono stati corretti e salvati nelle rispettive cartelle output/.\n\n"
         "I file corretti sono nella cartella:\n%1"},
    };
    for (const Case& c : cases) {
        build();
        dialogs->shown.clear();
        // Each case has its own source folder, so outputs of the first are not conflicts in the
        // second.
        const QString src = dir(c.answer ? "yes" : "no");
        listPdfs(c.answer ? "yes" : "no", {"a.pdf", "b.pdf", "c.pdf"});
        for (const QString& name : c.existing)
            writeFile(QDir(dir(src + "/output")).filePath(name).toStdString(), "old output");
        dialogs->confirmAnswer = c.answer;
        runBatch();

        // One question however many files conflict, then the summary.
        ASSERT_EQ(dialogs->shown.size(), 2u);
        EXPECT_EQ(dialogs->shown[0].kind, "confirm");
        EXPECT_EQ(dialogs->shown[0].title, "Attenzione");
        EXPECT_EQ(dialogs->shown[0].message,
                  QString(c.question).replace("%1", QDir(src + "/output").filePath("a.pdf")));
        EXPECT_EQ(dialogs->shown[1].kind, c.summaryKind);
        EXPECT_EQ(dialogs->shown[1].message, QString(c.summary).replace("%1", src + "/output"));
        const std::string firstOutput = QDir(src + "/output").filePath("a.pdf").toStdString();
        // The old content is not a PDF, so the qpdf check can pass only if the file was replaced,
        // and the exact comparison only if it was left alone.
        if (c.answer)
            EXPECT_TRUE(qpdfCheckPasses(QString::fromStdString(firstOutput)));
        else
            EXPECT_EQ(readFile(firstOutput), "old output");
        EXPECT_TRUE(qpdfCheckPasses(QDir(src + "/output").filePath("c.pdf")));
        app.reset();
    }
}

TEST_F(BatchTest, OutputFolderEqualToTheSourceIsRefusedByTheEngine) {
    build();
    const QStringList inputs = listPdfs("same", {"a.pdf"});
    // The spaces around the folder have to be trimmed for it to match the source folder. The
    // output path is then the input itself, which is why the question below names the input as an
    // existing output.
    Preferences().setOutputDir("  " + dir("same") + " ");
    // Kept from before the run, to show at the end that the refused conversion left the source
    // untouched.
    const std::string before = readFile(inputs[0].toStdString());
    runBatch();
    ASSERT_EQ(dialogs->shown.size(), 2u);
    EXPECT_EQ(dialogs->shown[0].message,
              "Il file di output esiste gia':\n" + inputs[0] + "\n\nVuoi sostituirlo?");
    EXPECT_EQ(dialogs->shown[1].kind, "error");
    // The match stops at the bracket, so the test does not depend on the details that follow it.
    EXPECT_TRUE(
        dialogs->shown[1].message.contains("\n\nDettagli:\na.pdf: Errore di processamento ("));
    EXPECT_EQ(readFile(inputs[0].toStdString()), before);
}

TEST_F(BatchTest, UnwritableSourceFolderGivesFolderLinesAndOthersStillConvert) {
    build();
    // Two files in a folder where no output folder can be made and one in an ordinary folder: the
    // summary has to count 2 errors and 1 success.
    const QStringList locked = listPdfs("locked", {"a.pdf", "b.pdf"});
    listPdfs("open", {"c.pdf"});
    // Root ignores permission bits, so there a file named "output" blocks the folder instead.
    if (geteuid() == 0)
        writeFile(QDir(dir("locked")).filePath("output").toStdString(), "not a folder");
    // Read and execute without write: the PDFs can still be opened, but nothing can be created
    // beside them. This has to follow the steps that write into the folder.
    QFile::setPermissions(dir("locked"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    runBatch();
    // Write permission comes back before the first ASSERT, which could leave the test early and
    // keep the temporary folder from being emptied.
    QFile::setPermissions(dir("locked"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    ASSERT_EQ(dialogs->shown.size(), 1u);
    const QStringList lines = dialogs->shown[0].message.split('\n');
    EXPECT_EQ(lines.mid(0, 3), QStringList({"Processo terminato.", "1 file completati.",
                                            "2 file hanno riscontrato errori."}));
    // Three counting lines, an empty one, the "Dettagli:" heading and one line for each failed
    // file make 7, so the file lines are 5 and 6.
    ASSERT_EQ(lines.size(), 7);
    EXPECT_TRUE(lines[5].startsWith("a.pdf: Errore creazione cartella di output (mkdir "));
    EXPECT_TRUE(lines[6].startsWith("b.pdf: Errore creazione cartella di output ("));
    EXPECT_TRUE(qpdfCheckPasses(QDir(dir("open/output")).filePath("c.pdf")));
}

TEST_F(BatchTest, CancelDuringTheSecondOfFiveFinishesItAndStartsNoMore) {
    std::mutex mutex;
    std::condition_variable wake;
    int calls = 0;
    bool release = false;
    Hooks hooks;
    // Counts the conversions and stops the second until the test releases it, then runs the real
    // engine. It has to run off the test's thread, which is busy with the dialog meanwhile.
    hooks.convert = [&](const std::string& in, const std::string& out,
                        fixer::ConversionOptions options) {
        {
            // The lock covers only the counting and the wait, and the wait gives it up while
            // sleeping, so the test can read `calls` and set `release`.
            std::unique_lock lock(mutex);
            ++calls;
            if (calls == 2)
                wake.wait(lock, [&] { return release; });
        }
        return fixer::FixPDFA(in, out, options);
    };
    build(hooks);
    listPdfs("five", {"1.pdf", "2.pdf", "3.pdf", "4.pdf", "5.pdf"});
    // The steps of runBatch() are written out here because the test has to act before the batch
    // ends.
    bool finished = false;
    QObject::connect(app.get(), &App::batchFinished, [&finished] { finished = true; });
    click("fixButton");
    // Seeing 2 under the lock means that the second conversion has given up the mutex by waiting,
    // so the cancel below surely falls within it.
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(mutex);
        return calls == 2;
    }));
    QDialog* progress = app->progressDialog();
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(progress->isModal());
    auto* cancel = progress->findChild<QPushButton*>("progressCancelButton");
    cancel->click();
    pump();
    // Until the current file ends, the dialog stays and says that the batch is stopping.
    EXPECT_TRUE(progress->isVisible());
    EXPECT_FALSE(cancel->isEnabled());
    EXPECT_EQ(progress->findChild<QLabel*>("progressLabel")->text(),
              "Interruzione in corso: attendi la fine del file attuale...");
    progress->reject(); // Escape or the window manager: still only the one request
    pump();
    EXPECT_TRUE(progress->isVisible());
    {
        std::lock_guard lock(mutex);
        // Changed under the mutex, so the change cannot slip in between the worker's test of
        // `release` and its going to sleep, which would lose the wake-up.
        release = true;
    }
    wake.notify_all();
    ASSERT_TRUE(waitUntil([&] { return finished; }));

    // Files 3 to 5 never reached the conversion; the second was under way when the cancel came, so
    // it is finished and counted as completed.
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(QFileInfo::exists(QDir(dir("five/output")).filePath("2.pdf")));
    EXPECT_FALSE(QFileInfo::exists(QDir(dir("five/output")).filePath("3.pdf")));
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].title, "Annullato");
    EXPECT_EQ(dialogs->shown[0].message,
              "Operazione interrotta.\n2 file completati.\n\n"
              "I file corretti sono nella cartella:\n" +
                  dir("five/output"));
    EXPECT_TRUE(openedUrls.isEmpty()); // the folder opens only when asked
    EXPECT_TRUE(app->inputPaths.isEmpty());
}

TEST_F(BatchTest, OutputFolderResolution) {
    build();
    // Maps an extracted file to the folder its signed original came from; the last case expects
    // the output there and not beside the extracted file.
    app->p7mOriginalDir["/tmp/extracted.pdf"] = "/archive/signed";
    struct Case {
        QString chosen, input, expected;
    };
    // An empty or blank choice means an "output" folder beside the input. A chosen folder is
    // trimmed and used as it is, with no "output" added.
    const std::vector<Case> cases = {
        {"", "/docs/a.pdf", "/docs/output"},
        {"   ", "/docs/a.pdf", "/docs/output"},
        {" /out/all ", "/docs/a.pdf", "/out/all"},
        {"", "/tmp/extracted.pdf", "/archive/signed/output"},
    };
    for (const Case& c : cases) {
        Preferences().setOutputDir(c.chosen);
        EXPECT_EQ(app->resolveOutputDir(c.input), c.expected) << c.chosen.toStdString();
    }
}

TEST_F(BatchTest, FolderPickerStoresTheChoiceOnlyWhenOneIsMade) {
    build();
    // The values are the picked path, whether the user cancelled, and an error text.
    dialogs->folderToPick = {{}, true, {}};
    click("chooseOutputButton");
    EXPECT_EQ(Preferences().outputDir(), "");
    dialogs->folderToPick = {{}, false, "no folder dialog"};
    click("chooseOutputButton");
    // Only the failure shows a message: the cancelled pick before it added none, and neither of
    // them changed the stored folder.
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].message, "no folder dialog");
    EXPECT_EQ(Preferences().outputDir(), "");
    dialogs->folderToPick = {{"/srv/converted"}, false, {}};
    click("chooseOutputButton");
    EXPECT_EQ(Preferences().outputDir(), "/srv/converted");
    EXPECT_EQ(find<ElidedLabel>("outputDirLabel")->text(), "/srv/converted");
}

} // namespace
} // namespace nuvra::ui::testing
