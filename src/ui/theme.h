#pragma once
// The window's look: DM Sans for the interface, the platform's colours with a fixed disabled
// colour, and the icons the window uses.

#include <QColor>
#include <QIcon>
#include <QPalette>
#include <QPixmap>
#include <QProxyStyle>
#include <QSize>
#include <QString>

class QApplication;

namespace nuvra::ui {

// Colour of disabled texts and icons in both variants.
inline const QColor kDisabledColor(0x3C, 0x3C, 0x3C);
inline constexpr char kInterfaceFamily[] = "DM Sans";

// Fusion-based style: default answers except for the disabled colour of texts and icons.
class CustomTheme : public QProxyStyle {
public:
    CustomTheme();
    void polish(QPalette &palette) override;
    using QProxyStyle::polish;
    QPixmap generatedIconPixmap(QIcon::Mode mode, const QPixmap &pixmap,
                                const QStyleOption *option) const override;
};

// Registers the four DM Sans faces, makes DM Sans the interface font and installs CustomTheme.
void installCustomTheme(QApplication *app);

// Sets the disabled-text colours of `palette` to kDisabledColor; true when something changed.
bool applyDisabledColors(QPalette &palette);

// True when the application palette is dark (its window colour has low lightness).
bool isDarkVariant();

// A dark palette for the dark variant (used where the platform offers no dark theme of its own).
QPalette darkPalette();

// Standard icon by role: "settings", "question", "info", "refresh", "save", "delete", "copy".
QIcon themeIcon(const QString &role);

// One of the program's own images (resource :/images/<name>.svg) drawn at `size` pixels.
QPixmap imagePixmap(const QString &name, QSize size);
// The image drawn at `size` inside `cell`, aspect kept and centred.
QPixmap imagePixmapFit(const QString &name, QSize cell);
// Flag of a language (image name from languages()) drawn waving, 120 x 90 pixels.
QPixmap wavingFlag(const QString &name);

} // namespace nuvra::ui
