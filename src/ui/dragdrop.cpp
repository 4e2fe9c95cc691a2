// File intake: drops anywhere on the window, the file picker, the PDF filter, row removal.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QSet>
#include <QTemporaryDir>

#include "ui/app.h"
#include "ui/intake.h"
#include "ui/theme.h"
#include "util/diag_log.h"

namespace nuvra::ui {
void App::setupDropZone(QWidget *) {
    // The whole window is the drop target; registering again replaces the handler.
    win->setAcceptDrops(true);
    m_dropHandler = [this](const QList<DroppedItem>& items) {
        diagLogf("WASM Drag&Drop: Ricevuti %d file all'evento drop\n",
                 static_cast<int>(items.size()));
        if (items.isEmpty())
            return;
        runInBackground([this, items] { readDroppedItems(items); });
    };
}

namespace {

// Writes `content` into a new folder of its own inside the temporary folder, so that copies of
// equal names never meet; returns the copy's path or an error text.
Result<QString> writeTemporaryCopy(const QString& name, const QByteArray& content) {
    QTemporaryDir folder(QDir(QDir::tempPath()).filePath("restor-drop-XXXXXX"));
    if (!folder.isValid())
        return fail(folder.errorString().toStdString());
    const QString path = folder.filePath(name);
    QFile writer(path);
    const bool written =
        writer.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
        writer.write(content) == content.size() && writer.flush() &&
        writer.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                              QFileDevice::ReadGroup | QFileDevice::ReadOther);
    if (!written)
        return fail(writer.errorString().toStdString()); // the folder goes with the failure
    folder.setAutoRemove(false); // the copy is listed and converted later
    return path;
}

} // namespace

void App::readDroppedItems(const QList<DroppedItem>& items) {
    diagLog("WASM Drag&Drop: Avvio lettura in background dei file trascinati");
    QStringList prepared;
    for (const DroppedItem& item : items) {
        const std::string name = item.name.toStdString();
        diagLog("WASM Drag&Drop: Provo a leggere URI:", name);
        if (!item.localPath.isEmpty()) {
            // A local file is converted where it is, so its output lands next to it.
            const QFileInfo info(item.localPath);
            QFile reader(item.localPath);
            if (!info.isFile() || !reader.open(QIODevice::ReadOnly)) {
                const QString why = info.isDir() ? "is a directory" : reader.errorString();
                diagLog("WASM Drag&Drop: Errore apertura URI", name, "-", why.toStdString());
                continue;
            }
            diagLog("WASM Drag&Drop: File locale usato dov'è:",
                    info.absoluteFilePath().toStdString());
            prepared << info.absoluteFilePath();
            continue;
        }
        if (!item.hasData || item.name.isEmpty()) {
            diagLog("WASM Drag&Drop: Errore apertura URI", name, "-",
                    "elemento senza file locale né dati");
            continue;
        }
        diagLogf("WASM Drag&Drop: Letti %d bytes per %s\n", static_cast<int>(item.data.size()),
                 name.c_str());
        Result<QString> copy = writeTemporaryCopy(item.name, item.data);
        if (!copy) {
            diagLog("WASM Drag&Drop: Errore WriteFile per", name, "-", copy.error().message());
            continue;
        }
        diagLog("WASM Drag&Drop: Scrittura tempPath:", copy->toStdString());
        prepared << *copy;
    }
    diagLog("WASM Drag&Drop: File preparati, chiamo processDroppedFiles");
    processDroppedFiles(prepared);
}

void App::processDroppedFiles(QStringList paths) {
    if (paths.isEmpty())
        return;
    if (paths.size() > kMaxFilesPerOperation) {
        post([this] {
            dialogs().information(win, t("warn_title"),
                                  "Puoi trascinare al massimo 20 file per volta. Per conversioni "
                                  "massive usa la modalità CLI.");
        });
        paths = paths.mid(0, kMaxFilesPerOperation);
    }
    QStringList kept;
    for (const QString& path : paths)
        if (isPdfPath(path))
            kept << path;
    if (kept.isEmpty()) {
        post([this] { dialogs().error(win, t("err_no_pdf")); });
        return;
    }
    post([this, kept] {
        // A file already listed is not listed again (it would be converted twice into one
        // output); equal paths are compared in their absolute, clean form.
        auto key = [](const QString& path) {
            return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
        };
        QSet<QString> listed;
        for (const QString& path : inputPaths)
            listed.insert(key(path));
        for (const QString& path : kept) {
            if (listed.contains(key(path))) {
                diagLog("Intake: file già in elenco, non aggiunto di nuovo:", path.toStdString());
                continue;
            }
            listed.insert(key(path));
            inputPaths << path;
        }
        refreshUI();
    });
}

void App::openFileBrowser() {
    // Qt dialogs live on the interface thread: open it from the event loop so this returns at
    // once, then filter the selection on a background thread.
    post([this] {
        PickResult result = dialogs().pickFiles(win, "PDF & P7M Files", {"*.pdf", "*.p7m"});
        if (result.cancelled || result.error == "Cancelled")
            return;
        if (!result.error.isEmpty()) {
            dialogs().error(win, result.error);
            return;
        }
        if (result.paths.isEmpty())
            return;
        QStringList chosen = result.paths;
        runInBackground([this, chosen] { processDroppedFiles(chosen); });
    });
}

void App::removeInputAt(int index) {
    if (index < 0 || index >= inputPaths.size())
        return;
    const QString path = inputPaths[index];
    if (auto it = p7mOriginalDir.find(path); it != p7mOriginalDir.end()) {
        QFile::remove(path);
        p7mOriginalDir.erase(it);
    }
    inputPaths.removeAt(index);
    refreshUI();
}

QColor App::getDropzoneBgColor() const {
    return currentThemeColors().dropZone; // #1E1E1E dark, #F5F3EE light
}

} // namespace nuvra::ui
