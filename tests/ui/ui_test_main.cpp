// Test entry: a QApplication on the offscreen platform (unless told otherwise) whose preference
// store and temporary folder live in a scratch folder, never in the user's home.

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir scratch;
    qputenv("XDG_CONFIG_HOME", scratch.filePath("config").toUtf8());
    qputenv("XDG_RUNTIME_DIR", scratch.filePath("runtime").toUtf8());
    // Dropped files are copied into the temporary folder: keep those copies in the scratch too.
    QDir().mkpath(scratch.filePath("tmp"));
    qputenv("TMPDIR", scratch.filePath("tmp").toUtf8());
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
