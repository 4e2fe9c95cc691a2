#pragma once
// Shared pieces of the widget tests: dialogs that record what they were asked to show and answer
// from a script, and a fixture that builds the window the way the desktop start does.

#include <QAbstractButton>
#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "ui/app.h"

// Readable QString values in test failure messages.
void PrintTo(const QString& text, std::ostream* out);

namespace nuvra::ui::testing {

struct ShownDialog {
    QString kind; // "information", "error" or "confirm"
    QString title;
    QString message;
    QString action = {}; // extra button of an information dialog, if any
};

class RecordingDialogs : public Dialogs {
public:
    std::vector<ShownDialog> shown;
    bool confirmAnswer = true;
    bool takeAction = false; // answer to an information dialog with an extra button
    PickResult filesToPick;
    PickResult folderToPick;

    void information(QWidget *, const QString& title, const QString& message) override;
    bool informationWithAction(QWidget *, const QString& title, const QString& message,
                               const QString& action) override;
    void error(QWidget *, const QString& message) override;
    bool confirm(QWidget *, const QString& title, const QString& message) override;
    PickResult pickFiles(QWidget *, const QString& filterName,
                         const QStringList& patterns) override;
    PickResult pickFolder(QWidget *) override;

    QString lastPickFilter;
};

// Runs posted work and deferred deletions until nothing is left.
void pump();
// Pumps until `done` holds or `timeoutMs` passes; returns the final value of `done`.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 10000);

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Builds the window (after the test has set preferences).
    void build(Hooks hooks = {});
    template <class T = QWidget> T* find(const QString& name) const {
        return app->mainContent->findChild<T*>(name);
    }
    void click(const QString& name);

    std::shared_ptr<RecordingDialogs> dialogs = std::make_shared<RecordingDialogs>();
    std::unique_ptr<QMainWindow> window;
    std::unique_ptr<App> app;
    QStringList openedUrls;
};

} // namespace nuvra::ui::testing
