#include "ui/intake.h"

namespace nuvra::ui {

static qsizetype lastSeparator(const QString &path) {
    return std::max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
}

QString pathExtension(const QString &path) {
    const qsizetype dot = path.lastIndexOf('.');
    if (dot < 0 || dot < lastSeparator(path))
        return {};
    return path.mid(dot);
}

bool isPdfPath(const QString &path) {
    return pathExtension(path).toLower() == ".pdf";
}

QString lastPathElement(const QString &path) {
    return path.mid(lastSeparator(path) + 1);
}

QString numberedName(const QString &name, int n) {
    const QString ext = pathExtension(name);
    const QString stem = name.left(name.size() - ext.size());
    return QString("%1 (%2)%3").arg(stem).arg(n).arg(ext);
}

} // namespace nuvra::ui
