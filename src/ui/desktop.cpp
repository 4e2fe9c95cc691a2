#include "ui/desktop.h"

#include <QApplication>
#include <QMainWindow>

#include "ui/app.h"
#include "ui/preferences.h"
#include "ui/theme.h"
#include "util/diag_log.h"

namespace nuvra::ui {
namespace {

// Qt's own warnings and errors go to the diagnostic log.
void logQtMessage(QtMsgType, const QMessageLogContext &, const QString& message) {
    diagLogf("Qt: %s", message.toUtf8().constData());
}

QIcon appIcon() {
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256, 1024})
        icon.addPixmap(imagePixmap("app_icon", {size, size}));
    return icon;
}

} // namespace

void registerApplicationMetadata(QApplication& application) {
    QCoreApplication::setApplicationName("restor_windows_amd64.exe");
    QCoreApplication::setApplicationVersion("1.0.1");
    // No display name: the platform would append it to every window and dialog title.
    QGuiApplication::setDesktopFileName(kAppIdentifier);
    application.setWindowIcon(appIcon());
}

int runDesktop(int argc, char** argv) {
    qInstallMessageHandler(logQtMessage);
    QApplication application(argc, argv);
    registerApplicationMetadata(application);

    QMainWindow window;
    window.setWindowTitle(tr(&application, "window_title"));
    window.setWindowIcon(appIcon());

    std::unique_ptr<App> app = NewApp(&application, &window);
    window.setCentralWidget(app->BuildLayout());
    window.setFixedSize(500, 600);

    // At a start with the terms not yet accepted, they open over the window.
    App* appPtr = app.get();
    app->runInBackground([appPtr] {
        if (!Preferences().eulaAccepted())
            appPtr->post([appPtr] { appPtr->ShowAboutDialog(); });
    });

    window.show();
    const int status = application.exec();
    app.reset();
    qInstallMessageHandler(nullptr);
    return status;
}

} // namespace nuvra::ui
