#pragma once
// The window's look: DM Sans for the interface, one colour table per theme variant (light or dark,
// following the platform), and the icons the window uses.

#include <QColor>
#include <QIcon>
#include <QPalette>
#include <QPixmap>
#include <QProxyStyle>
#include <QSize>
#include <QString>

class QApplication;

namespace nuvra::ui {

inline constexpr char kInterfaceFamily[] = "DM Sans";

// The colours of one theme variant. Every text is drawn in one of these over one of these, and
// each such pair reads at 4.5:1 or more (disabled text at 3:1 or more).
struct ThemeColors {
    QColor window, windowText;       // window background and its labels
    QColor base, alternateBase, text, placeholderText; // entry fields and lists
    QColor button, buttonText;       // ordinary buttons
    QColor highlight, highlightedText; // selections and the high-importance button
    QColor danger, dangerText;       // red buttons (delete, clear)
    QColor dropZone;                 // fill of the drop zone
    QColor toolTipBase, toolTipText;
    QColor link;
    QColor disabledText;             // disabled texts and icons
};

// The table of the light or the dark variant.
const ThemeColors& themeColors(bool dark);
// The table of the variant in use.
const ThemeColors& currentThemeColors();

// Fusion-based style: default answers except for the disabled colour of icons.
class CustomTheme : public QProxyStyle {
public:
    CustomTheme();
    void polish(QPalette& palette) override;
    using QProxyStyle::polish;
    QPixmap generatedIconPixmap(QIcon::Mode mode, const QPixmap& pixmap,
                                const QStyleOption* option) const override;
};

// Registers the four DM Sans faces, makes DM Sans the interface font and installs CustomTheme.
void installCustomTheme(QApplication* app);

// Puts the table of the palette's own variant (told by its window colour) into `palette`; true
// when something changed.
bool applyThemeColors(QPalette& palette);

// True when the application palette is dark (its window colour has low lightness).
bool isDarkVariant();

// A dark palette for the dark variant (used where the platform offers no dark theme of its own).
QPalette darkPalette();

// Standard icon by role: "settings", "question", "info", "refresh", "save", "delete", "copy".
QIcon themeIcon(const QString& role);

// One of the program's own images (resource :/images/<name>.svg) drawn at `size` pixels.
QPixmap imagePixmap(const QString& name, QSize size);
// The image drawn at `size` inside `cell`, aspect kept and centred.
QPixmap imagePixmapFit(const QString& name, QSize cell);
// Flag of a language (image name from languages()) drawn waving, 120 x 90 pixels.
QPixmap wavingFlag(const QString& name);

} // namespace nuvra::ui
