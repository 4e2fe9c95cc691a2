/*
 * Cuts a path text into last element and dotted extension, taking both slash kinds as separators.
 */
#include "ui/intake.h"

namespace nuvra::ui {

static qsizetype lastSeparator(const QString& path) {
    return std::max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
}

QString pathExtension(const QString& path) {
    const qsizetype dot = path.lastIndexOf('.');
    // In "a.b/c" the dot (1) precedes the separator (3), so there is no extension.
    if (dot < 0 || dot < lastSeparator(path))
        return {};
    return path.mid(dot);
}

bool isPdfPath(const QString& path) {
    return pathExtension(path).toLower() == ".pdf";
}

QString lastPathElement(const QString& path) {
    return path.mid(lastSeparator(path) + 1);
}

} // namespace nuvra::ui
