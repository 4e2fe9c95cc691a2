/*
 * Drives the ways a file gets into the window's list, by drop and by file picker, and the ways it
 * leaves again. The fixture sends real Qt drag events to a built window, waits for the background
 * work, and then the tests compare inputPaths with what was offered. Messages land in the
 * recording dialogs, so a test can tell a silent refusal from a reported one. One test goes on to
 * run a batch, to show that equal file names do not collide in the output.
 */
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

#include <filesystem>

#include "fixer/fixer.h"
#include "support/pdf_fixtures.h"
#include "ui/intake.h"
#include "ui_fixture.h"

namespace nuvra::ui::testing {
namespace {

const QString kTwentyFileMessage = "Puoi trascinare al massimo 20 file per volta. Per conversioni "
                                   "massive usa la modalità CLI.";

// Both slash and backslash count as separators, so the dots in data.old and data.pdf belong to
// folders and give README no extension. Letter case is ignored, and a bare .pdf counts as having
// the extension.
TEST(IntakeFilterTest, OnlyAPdfExtensionAfterTheLastSeparatorIsAccepted) {
    const std::vector<std::pair<QString, bool>> cases = {
        {"/docs/Report.PDF", true},    {"C:\\docs\\a.pdf", true},
        {"/docs/scan.pdf.p7m", false}, {"/docs/notes.txt", false},
        {"/docs/README", false},       {"C:\\data.old\\README", false},
        {"/data.pdf/README", false},   {".pdf", true},
    };
    for (const auto &[path, accepted] : cases)
        EXPECT_EQ(isPdfPath(path), accepted) << path.toStdString();
}

class IntakeTest : public WindowTest {
protected:
    // The base SetUp comes first because it resets the stored settings. The rest deletes what lies
    // in the process's temporary folder, so that folder must be one that nothing else depends on.
    // Starting empty is what lets dropCopyFolders count only the copies made by the current test.
    void SetUp() override {
        WindowTest::SetUp();
        // Empty the temporary folder (not remove it: Qt reports a missing one as no path).
        const QDir temp(QDir::tempPath());
        ASSERT_FALSE(temp.path().isEmpty());
        for (const QFileInfo& entry : temp.entryInfoList(QDir::NoDotAndDotDot | QDir::AllEntries))
            entry.isDir() ? (void)QDir(entry.filePath()).removeRecursively()
                          : (void)QFile::remove(entry.filePath());
    }

    // Creates the parent folders first, so a relative path such as in/a.pdf works. The default
    // bytes only resemble a PDF; tests that compare contents pass their own.
    QString source(const QString& relative, const std::string& bytes = "%PDF-1.4 test") {
        const QString path =
            QDir(QString::fromStdString(folder.path().string())).filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        nuvra::testing::writeFile(path.toStdString(), bytes);
        return path;
    }
    // Folders of copies that drops made in the temporary folder.
    static QStringList dropCopyFolders() {
        return QDir(QDir::tempPath()).entryList({"restor-drop-*"}, QDir::Dirs);
    }

    // Drops local files on the window the way Qt delivers a drag from a file manager.
    void drop(const QStringList& paths) {
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls << QUrl::fromLocalFile(path);
        mime.setUrls(urls);
        drop(mime);
    }
    // Drops what `mime` carries.
    void drop(const QMimeData& mime) {
        // Qt delivers a drop to the widget that accepted the drag's entry.
        QDragEnterEvent enter(QPoint(250, 300), Qt::CopyAction, &mime, Qt::LeftButton,
                              Qt::NoModifier);
        // sendEvent delivers the event before it returns, so mime, to which the events hold only a
        // pointer, outlives its use. A failing ASSERT here leaves this helper only, and the
        // calling test carries on.
        QCoreApplication::sendEvent(window.get(), &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent event(QPointF(250, 300), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &event);
        ASSERT_TRUE(event.isAccepted());
        settle();
    }
    // Waits for the background tasks first and pumps afterwards, so that events they queued for
    // the window's thread are handled before a test looks at the list.
    void settle() {
        app->waitForBackgroundTasks(10000);
        pump();
    }

    nuvra::testing::TempDir folder;
};

TEST_F(IntakeTest, DroppedLocalFilesAreListedWhereTheyAreAndOnlyPdfsKept) {
    build();
    const QString a = source("in/a.pdf", "pdf bytes");
    // The .p7m file is left out without a message because the same drop also holds a usable PDF; a
    // drop with nothing usable is reported, as a later test shows.
    drop({a, source("in/b.p7m", "envelope")});
    EXPECT_EQ(app->inputPaths, QStringList({a}));
    EXPECT_TRUE(dialogs->shown.empty());
    EXPECT_TRUE(dropCopyFolders().isEmpty()); // nothing copied
    EXPECT_NE(find("filesListedState"), nullptr);

    // A later drop, now onto the file list, appends after the existing entry.
    const QString c = source("in/c.pdf");
    drop({c});
    EXPECT_EQ(app->inputPaths, QStringList({a, c}));
}

TEST_F(IntakeTest, APathAlreadyListedIsNotAddedAgain) {
    build();
    const QString a = source("in/a.pdf");
    const QString b = source("in/b.pdf");
    // Three routes to a duplicate are covered: twice within one drop, again in a later drop under
    // a path that goes through "..", and once more through the picker. Only the first appearance
    // counts, which leaves a, b.
    drop({a, a});
    drop({b, QDir(QFileInfo(a).path() + "/../in").filePath("a.pdf")}); // a again, spelled otherwise
    dialogs->filesToPick.paths = {b};
    app->openFileBrowser();
    settle();
    EXPECT_EQ(app->inputPaths, QStringList({a, b}));
    EXPECT_TRUE(dialogs->shown.empty());
}

TEST_F(IntakeTest, DataWithoutALocalFileIsCopiedIntoAFolderOfItsOwn) {
    build();
    for (const char *content : {"first", "second"}) {
        QMimeData mime;
        // The data has no URL, so there is no path to list and the window has to write the bytes
        // to a file itself.
        mime.setData("application/pdf", content);
        drop(mime);
    }
    // An ASSERT, because the checks below index both entries.
    ASSERT_EQ(app->inputPaths.size(), 2);
    EXPECT_EQ(dropCopyFolders().size(), 2);
    // Equal names, separate folders inside the temporary folder: neither copy replaces the other.
    EXPECT_NE(QFileInfo(app->inputPaths[0]).path(), QFileInfo(app->inputPaths[1]).path());
    for (int i = 0; i < 2; ++i) {
        const QFileInfo copy(app->inputPaths[i]);
        EXPECT_EQ(QFileInfo(copy.path()).path(), QDir::tempPath());
        EXPECT_EQ(copy.fileName(), "documento.pdf");
        EXPECT_EQ(nuvra::testing::readFile(copy.filePath().toStdString()),
                  i == 0 ? "first" : "second");
        namespace fs = std::filesystem;
        // The comparison is exact: 0644, with no further bits set.
        EXPECT_EQ(fs::status(copy.filePath().toStdString()).permissions(),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                      fs::perms::others_read);
    }
}

TEST_F(IntakeTest, DropWithoutPdfShowsTheErrorAndChangesNothing) {
    build();
    drop({source("signed.pdf.p7m")});
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].kind, "error");
    EXPECT_EQ(dialogs->shown[0].message, "nessun file PDF o P7M valido selezionato");
    EXPECT_TRUE(app->inputPaths.isEmpty());
}

TEST_F(IntakeTest, DroppingAFolderOnlyLogs) {
    build();
    // The folder's name ends in .pdf on purpose. isPdfPath looks at the text of a path alone and
    // would accept it, so the refusal has to come from noticing that it is a folder.
    QDir().mkpath(QString::fromStdString(folder.file("a folder.pdf").string()));
    drop({QString::fromStdString(folder.file("a folder.pdf").string())});
    EXPECT_TRUE(dialogs->shown.empty());
    EXPECT_TRUE(app->inputPaths.isEmpty());
}

TEST_F(IntakeTest, TwentyFiveDroppedListTheFirstTwenty) {
    build();
    QStringList dropped;
    // Numbers are padded to two digits, giving doc00.pdf to doc24.pdf. The list must keep doc00 to
    // doc19 in the order of the drop.
    for (int i = 0; i < 25; ++i)
        dropped << source(QString("doc%1.pdf").arg(i, 2, 10, QChar('0')));
    drop(dropped);
    EXPECT_EQ(app->inputPaths, dropped.mid(0, 20));
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].title, "Attenzione");
    EXPECT_EQ(dialogs->shown[0].message, kTwentyFileMessage);
}

TEST_F(IntakeTest, SameNamedFilesFromTwoFoldersGiveTwoOutputsNextToTheirOriginals) {
    Hooks hooks;
    // The engine's stand-in writes the input's bytes, so each output tells its source.
    hooks.convert = [](const std::string& in, const std::string& out, fixer::ConversionOptions) {
        nuvra::testing::writeFile(out, nuvra::testing::readFile(in));
        return Status{};
    };
    build(hooks);
    const QString first = source("x/report.pdf", "first");
    const QString second = source("y/report.pdf", "second");
    drop({first});
    drop({second});
    EXPECT_EQ(app->inputPaths, QStringList({first, second}));

    bool finished = false;
    QObject::connect(app.get(), &App::batchFinished, [&finished] { finished = true; });
    click("fixButton");
    // The batch reports its end through a signal, and waitUntil keeps handling events so that the
    // signal can arrive. Checking the outputs earlier could find files not yet written.
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    for (const auto &[original, content] : {std::pair{first, "first"}, {second, "second"}}) {
        // Each output keeps its original's name and goes into an output folder beside it, so
        // x/output/report.pdf and y/output/report.pdf exist side by side. Their contents show that
        // neither was made from the other's input.
        const QString output = QDir(QFileInfo(original).path() + "/output").filePath("report.pdf");
        EXPECT_EQ(nuvra::testing::readFile(output.toStdString()), content);
    }
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_TRUE(dialogs->shown[0].message.endsWith(
        "\n\nI file corretti sono nella cartella output/ accanto a ciascun originale."));
}

// The order of the two steps shows in the numbers. Cutting 21 paths to 20 and then dropping three
// text files gives 17 and a warning; filtering first would give 18, which is under the limit, and
// no warning. The paths exist nowhere on disk, so the picker's route must list them without
// looking for the files.
TEST_F(IntakeTest, PickerCutsToTwentyBeforeFilteringAndListsPathsAsChosen) {
    build();
    QStringList picked;
    for (int i = 0; i < 21; ++i)
        picked << QString("/picked/f%1.%2").arg(i).arg(i % 7 == 1 ? "txt" : "pdf");
    // f1, f8 and f15 are text files among the first 20; f20 is the 21st and is cut.
    dialogs->filesToPick.paths = picked;
    click("selectFileButton");
    settle();
    EXPECT_EQ(dialogs->lastPickFilter, "PDF & P7M Files (*.pdf *.p7m)");
    EXPECT_EQ(app->inputPaths.size(), 17);
    EXPECT_EQ(app->inputPaths.first(), "/picked/f0.pdf");
    EXPECT_EQ(app->inputPaths.last(), "/picked/f19.pdf");
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].message, kTwentyFileMessage);
}

TEST_F(IntakeTest, PickerCancellationIsSilentAndErrorsAreShown) {
    build();
    struct Case {
        PickResult result;
        QString expectedError; // empty: nothing shown
    };
    // A cancelled pick can come as the flag or as the error text "Cancelled"; both must stay
    // silent. Other error text is shown unchanged.
    const std::vector<Case> cases = {
        {{{}, true, {}}, ""},
        {{{}, false, "Cancelled"}, ""},
        {{{}, false, "portal not available"}, "portal not available"},
    };
    for (const Case& c : cases) {
        // The recorder keeps adding to this list, so a message from the previous case would
        // otherwise be counted again.
        dialogs->shown.clear();
        dialogs->filesToPick = c.result;
        app->openFileBrowser();
        settle();
        if (c.expectedError.isEmpty()) {
            EXPECT_TRUE(dialogs->shown.empty());
        } else {
            ASSERT_EQ(dialogs->shown.size(), 1u);
            EXPECT_EQ(dialogs->shown[0].kind, "error");
            EXPECT_EQ(dialogs->shown[0].message, c.expectedError);
        }
        EXPECT_TRUE(app->inputPaths.isEmpty());
    }
}

TEST_F(IntakeTest, RemovingARowKeepsTheOthersInOrder) {
    build();
    const QString temporary = source("made_by_window.pdf");
    app->inputPaths = {"/d/a.pdf", temporary, "/d/c.pdf"};
    // An entry in this map marks the path as a file made by the window, with /d as the folder of
    // its original. The other two paths have no entry.
    app->p7mOriginalDir[temporary] = "/d";
    app->refreshUI();
    pump();
    // With three rows the valid indexes are 0 to 2, so -1 and 3 lie just outside and must change
    // nothing.
    app->removeInputAt(-1);
    app->removeInputAt(3);
    pump();
    EXPECT_EQ(app->inputPaths.size(), 3);

    // The delete button of the second row.
    auto buttons = find("fileList")->findChildren<QPushButton*>("removeButton");
    ASSERT_EQ(buttons.size(), 3);
    buttons[1]->click();
    pump();
    EXPECT_EQ(app->inputPaths, QStringList({"/d/a.pdf", "/d/c.pdf"}));
    // An input the window made itself is deleted when it leaves the list.
    EXPECT_FALSE(QFileInfo::exists(temporary));
    EXPECT_TRUE(app->p7mOriginalDir.empty());

    // Index 0 twice, because the second entry moves up after the first removal. An empty list
    // brings the drop zone back.
    app->removeInputAt(0);
    app->removeInputAt(0);
    pump();
    EXPECT_NE(find("dropZone"), nullptr);
}

} // namespace
} // namespace nuvra::ui::testing
