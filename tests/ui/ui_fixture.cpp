/*
 * Gives window tests a real main window whose dialogs, update check and link opening are replaced
 * by recorders or fixed answers. A test calls build, acts through click or App's own methods, and
 * reads what was recorded. Nothing runs an event loop in between, so pump and waitUntil move
 * queued events along by hand.
 */
#include "ui_fixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

#include "ui/preferences.h"
#include "ui/theme.h"

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the global namespace,
// where QString is declared.
void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace nuvra::ui::testing {

void RecordingDialogs::information(QWidget *, const QString& title, const QString& message) {
    shown.push_back({"information", title, message});
}
bool RecordingDialogs::informationWithAction(QWidget *, const QString& title,
                                             const QString& message, const QString& action) {
    shown.push_back({"information", title, message, action});
    return takeAction;
}
void RecordingDialogs::error(QWidget *, const QString& message) {
    shown.push_back({"error", "", message});
}
bool RecordingDialogs::confirm(QWidget *, const QString& title, const QString& message) {
    shown.push_back({"confirm", title, message});
    return confirmAnswer;
}
PickResult RecordingDialogs::pickFiles(QWidget *, const QString& filterName,
                                       const QStringList& patterns) {
    lastPickFilter = filterName + " (" + patterns.join(' ') + ")";
    return filesToPick;
}
// Unlike pickFiles, this records nothing; it just hands back the prepared answer.
PickResult RecordingDialogs::pickFolder(QWidget *) {
    return folderToPick;
}

void pump() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // processEvents alone does not carry out deleteLater outside a running event loop, so
        // those events are sent explicitly. Several rounds are made because a handler may queue
        // further events.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the clock, so one that already holds succeeds without
    // pumping, even with a timeout of zero.
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        pump();
        QThread::msleep(5);
    }
    return true;
}

void WindowTest::SetUp() {
    Preferences prefs;
    prefs.clear();
    // Italian unless a test picks a language; the first-start choice has its own tests.
    prefs.setLangInitialized(true);
    prefs.setEulaAccepted(true);
}

void WindowTest::TearDown() {
    // App was given a plain pointer to the window, so it is destroyed while the window still
    // exists.
    app.reset();
    window.reset();
    pump();
    // Leave the light variant for the next test.
    QPalette light = QApplication::style()->standardPalette();
    applyThemeColors(light);
    QApplication::setPalette(light);
    pump();
}

void WindowTest::build(Hooks hooks) {
    window = std::make_unique<QMainWindow>();
    // Only hooks the test left empty are filled in, so a test's own ones win.
    if (!hooks.dialogs)
        hooks.dialogs = dialogs;
    if (!hooks.checkUpdate)
        hooks.checkUpdate = [] { return update::UpdateCheck{}; };
    if (!hooks.openUrl)
        hooks.openUrl = [this](const QString& url) { openedUrls << url; };
    app = NewApp(qApp, window.get(), std::move(hooks));
    window->setCentralWidget(app->BuildLayout());
    window->setFixedSize(500, 600);
    window->show();
    pump();
}

void WindowTest::click(const QString& name) {
    auto* button = find<QAbstractButton>(name);
    ASSERT_NE(button, nullptr) << name.toStdString();
    button->click();
    pump();
}

} // namespace nuvra::ui::testing
