#pragma once
// Pure helpers of the file intake.

#include <QString>
#include <QStringList>

namespace nuvra::ui {

// Most paths considered from one drop or one picker selection (counted before the PDF filter).
inline constexpr int kMaxFilesPerOperation = 20;

// The part of `path` from the last dot after the last slash or backslash, or empty.
QString pathExtension(const QString& path);
// True when the lower-cased extension is exactly ".pdf".
bool isPdfPath(const QString& path);
// Last path element, with either separator.
QString lastPathElement(const QString& path);

} // namespace nuvra::ui
