// File intake: drops anywhere on the window, the file picker, the PDF filter, row removal.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>

#include "ui/app.h"
#include "ui/intake.h"
#include "ui/theme.h"
#include "util/diag_log.h"

namespace nuvra::ui {
void App::setupDropZone(QWidget *) {
    // The whole window is the drop target; registering again replaces the handler.
    win->setAcceptDrops(true);
    m_dropHandler = [this](const QStringList &items) {
        diagLogf("WASM Drag&Drop: Ricevuti %d file all'evento drop\n",
                 static_cast<int>(items.size()));
        if (items.isEmpty())
            return;
        runInBackground([this, items] { readDroppedItems(items); });
    };
}

QString App::temporaryCopyPath(const QString &name, const QString &source) {
    const QDir temp(QDir::tempPath());
    std::lock_guard lock(m_copiesMutex);
    QString path = temp.filePath(name);
    // A copy of another file already lives under this name (possibly still listed): take the
    // first numbered name that is neither another file's copy nor on disk, so neither copy
    // replaces the other. The same source dropped again reuses its copy.
    auto ownerOf = [this](const QString &candidate) -> const QString * {
        auto it = m_temporaryCopies.find(candidate);
        return it == m_temporaryCopies.end() ? nullptr : &it->second;
    };
    if (const QString *owner = ownerOf(path); owner && *owner != source) {
        for (int n = 2;; ++n) {
            const QString candidate = temp.filePath(numberedName(name, n));
            const QString *other = ownerOf(candidate);
            if (other ? *other == source : !QFileInfo::exists(candidate)) {
                path = candidate;
                break;
            }
        }
    }
    m_temporaryCopies[path] = source;
    return path;
}

void App::readDroppedItems(const QStringList &items) {
    diagLog("WASM Drag&Drop: Avvio lettura in background dei file trascinati");
    QStringList prepared;
    for (const QString &item : items) {
        const QString name = lastPathElement(item);
        diagLog("WASM Drag&Drop: Provo a leggere URI:", name.toStdString());
        QFile reader(item);
        if (name.isEmpty() || !reader.open(QIODevice::ReadOnly)) {
            diagLog("WASM Drag&Drop: Errore apertura URI", name.toStdString(), "-",
                    reader.errorString().toStdString());
            continue;
        }
        diagLog("WASM Drag&Drop: Reader ottenuto, inizio lettura di", name.toStdString());
        const QByteArray content = reader.readAll();
        const bool readFailed = reader.error() != QFileDevice::NoError;
        const QString readError = reader.errorString();
        reader.close();
        if (readFailed) {
            diagLog("WASM Drag&Drop: Errore lettura", name.toStdString(), "-",
                    readError.toStdString());
            continue;
        }
        diagLogf("WASM Drag&Drop: Letti %d bytes per %s\n", static_cast<int>(content.size()),
                 name.toUtf8().constData());

        const QString tempPath = temporaryCopyPath(name, QFileInfo(item).absoluteFilePath());
        diagLog("WASM Drag&Drop: Scrittura tempPath:", tempPath.toStdString());
        QFile writer(tempPath);
        const bool written =
            writer.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
            writer.write(content) == content.size() && writer.flush() &&
            writer.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                  QFileDevice::ReadGroup | QFileDevice::ReadOther);
        if (!written) {
            diagLog("WASM Drag&Drop: Errore WriteFile per", tempPath.toStdString(), "-",
                    writer.errorString().toStdString());
            continue;
        }
        prepared << tempPath;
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
    for (const QString &path : paths)
        if (isPdfPath(path))
            kept << path;
    if (kept.isEmpty()) {
        post([this] { dialogs().error(win, t("err_no_pdf")); });
        return;
    }
    post([this, kept] {
        inputPaths << kept;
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
    return isDarkVariant() ? QColor(0x1E, 0x1E, 0x1E) : QColor(0xF5, 0xF3, 0xEE);
}

} // namespace nuvra::ui
