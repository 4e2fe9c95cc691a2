/*
 * Gives the application its font, style and palette, and draws the icons and images the window
 * shows. The variant is not stored anywhere: it is read from the lightness of the palette's window
 * colour, and that choice selects one of two fixed colour tables. installCustomTheme() sets this
 * up, after which the style's polish() puts the table into palettes Qt hands it. Images come from
 * SVG resources through imagePixmap(), whose cache is shared by the icons, the fitted images and
 * the flags.
 */
#include "ui/theme.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QPainter>
#include <QPixmapCache>
#include <QStyleFactory>
#include <QSvgRenderer>

#include <cmath>

namespace nuvra::ui {

CustomTheme::CustomTheme() : QProxyStyle(QStyleFactory::create("Fusion")) {}

// The base style goes first, so that the table has the last word on the roles it covers.
void CustomTheme::polish(QPalette& palette) {
    QProxyStyle::polish(palette);
    applyThemeColors(palette);
}

QPixmap CustomTheme::generatedIconPixmap(QIcon::Mode mode, const QPixmap& pixmap,
                                         const QStyleOption* option) const {
    if (mode != QIcon::Disabled)
        return QProxyStyle::generatedIconPixmap(mode, pixmap, option);
    // Keep the icon's shape (alpha), paint it in the disabled colour.
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // SourceIn multiplies the fill by the alpha already in the image: transparent pixels stay
    // transparent, and soft edges keep their softness in the new colour.
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), currentThemeColors().disabledText);
    // Painting must end before the image is read.
    painter.end();
    QPixmap out = QPixmap::fromImage(image);
    // Keeps the logical size: 32 pixels at ratio 2 still take up 16 units.
    out.setDevicePixelRatio(pixmap.devicePixelRatio());
    return out;
}

// Both tables are static, so the returned reference stays valid for the life of the process and
// can be held freely.
const ThemeColors& themeColors(bool dark) {
    // Light: Fusion's light colours. Dark: our own dark colours. Shades that read too faintly
    // were darkened or lightened until every pair passes: the light selection blue (was
    // #308CC6) and half-transparent placeholder; the dark selection blue (was #3D8BD9) and the
    // dark disabled grey (was #3C3C3C, nearly the window colour).
    static const ThemeColors light{
        .window = QColor(0xEF, 0xEF, 0xEF),
        .windowText = Qt::black,
        .base = Qt::white,
        .alternateBase = QColor(0xF7, 0xF7, 0xF7),
        .text = Qt::black,
        .placeholderText = QColor(0x6E, 0x6E, 0x6E),
        .button = QColor(0xEF, 0xEF, 0xEF),
        .buttonText = Qt::black,
        .highlight = QColor(0x2A, 0x72, 0xB5),
        .highlightedText = Qt::white,
        .danger = QColor(0xD9, 0x3A, 0x32),
        .dangerText = Qt::white,
        .dropZone = QColor(0xF5, 0xF3, 0xEE),
        .toolTipBase = QColor(0xFF, 0xFF, 0xDC),
        .toolTipText = Qt::black,
        .link = QColor(0x00, 0x00, 0xFF),
        .disabledText = QColor(0x3C, 0x3C, 0x3C),
    };
    // The window colour must stay below lightness 128, and the light table's at or above it. Here
    // 0x2B gives 43, against 239 for 0xEF, so a palette filled from either table is recognised as
    // the same variant next time.
    static const ThemeColors darkTable{
        .window = QColor(0x2B, 0x2B, 0x2B),
        .windowText = QColor(0xEE, 0xEE, 0xEE),
        .base = QColor(0x1F, 0x1F, 0x1F),
        .alternateBase = QColor(0x2B, 0x2B, 0x2B),
        .text = QColor(0xEE, 0xEE, 0xEE),
        .placeholderText = QColor(0x9A, 0x9A, 0x9A),
        .button = QColor(0x3A, 0x3A, 0x3A),
        .buttonText = QColor(0xEE, 0xEE, 0xEE),
        .highlight = QColor(0x2F, 0x6D, 0xAE),
        .highlightedText = Qt::white,
        .danger = QColor(0xD9, 0x3A, 0x32),
        .dangerText = Qt::white,
        .dropZone = QColor(0x1E, 0x1E, 0x1E),
        .toolTipBase = QColor(0x1F, 0x1F, 0x1F),
        .toolTipText = QColor(0xEE, 0xEE, 0xEE),
        .link = QColor(0x6C, 0xB4, 0xFF),
        // Light enough for the lit top of a button face, which the style draws lighter than
        // `button` (up to about #525252).
        .disabledText = QColor(0xA6, 0xA6, 0xA6),
    };
    return dark ? darkTable : light;
}

const ThemeColors& currentThemeColors() {
    return themeColors(isDarkVariant());
}

// Picks the table from the window colour before overwriting it. Applying it twice is harmless: the
// second pass finds the same variant, changes nothing and returns false.
bool applyThemeColors(QPalette& palette) {
    const ThemeColors& c = themeColors(palette.color(QPalette::Window).lightness() < 128);
    // The danger, drop zone and disabled text colours have no entry here: the first two have no
    // matching palette role, and the last goes into the Disabled group below.
    const std::pair<QPalette::ColorRole, QColor> roles[] = {
        {QPalette::Window, c.window},
        {QPalette::WindowText, c.windowText},
        {QPalette::Base, c.base},
        {QPalette::AlternateBase, c.alternateBase},
        {QPalette::Text, c.text},
        {QPalette::PlaceholderText, c.placeholderText},
        {QPalette::Button, c.button},
        {QPalette::ButtonText, c.buttonText},
        {QPalette::Highlight, c.highlight},
        {QPalette::HighlightedText, c.highlightedText},
        {QPalette::ToolTipBase, c.toolTipBase},
        {QPalette::ToolTipText, c.toolTipText},
        {QPalette::Link, c.link},
    };
    bool changed = false;
    // Writes just the entries that differ, which is what makes the returned flag meaningful.
    auto set = [&](QPalette::ColorGroup group, QPalette::ColorRole role, const QColor& colour) {
        if (palette.color(group, role) != colour) {
            palette.setColor(group, role, colour);
            changed = true;
        }
    };
    for (const auto &[role, colour] : roles) {
        set(QPalette::Active, role, colour);
        set(QPalette::Inactive, role, colour);
        // Disabled widgets keep their background, so disabled text is read against it too.
        if (role != QPalette::WindowText && role != QPalette::Text &&
            role != QPalette::ButtonText && role != QPalette::PlaceholderText)
            set(QPalette::Disabled, role, colour);
    }
    // These four roles were skipped for the Disabled group above and share one muted colour there.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText,
                      QPalette::PlaceholderText})
        set(QPalette::Disabled, role, c.disabledText);
    return changed;
}

// The faces must be registered before the font is requested, or Qt would substitute another
// family. They are not loaded when the system already offers the family.
void installCustomTheme(QApplication* app) {
    if (!QFontDatabase::families().contains(kInterfaceFamily)) {
        for (const char* face :
             {"DMSans-Regular", "DMSans-Bold", "DMSans-Italic", "DMSans-BoldItalic"})
            QFontDatabase::addApplicationFont(QString(":/fonts/%1.ttf").arg(face));
    }
    QFont font(kInterfaceFamily);
    // pointSizeF() is -1 for a font sized in pixels; 10 points then stand in.
    font.setPointSizeF(app->font().pointSizeF() > 0 ? app->font().pointSizeF() : 10);
    app->setFont(font);
    app->setStyle(new CustomTheme); // the application takes ownership
    // Works on a copy and sets it back only on a difference, sparing the widgets a needless
    // palette change.
    QPalette palette = app->palette();
    if (applyThemeColors(palette))
        app->setPalette(palette);
}

// Same threshold as in applyThemeColors(); the two must agree, or colours taken from
// currentThemeColors() would not match the palette.
bool isDarkVariant() {
    return QApplication::palette().color(QPalette::Window).lightness() < 128;
}

QPalette darkPalette() {
    QPalette p;
    // Must come before applyThemeColors(), which reads this colour to choose its table; a default
    // palette with a light window would otherwise get the light one.
    p.setColor(QPalette::Window, themeColors(true).window); // marks the palette as dark
    p.setColor(QPalette::BrightText, Qt::white);
    // The bevel shades are not in the table, so they are set here, running from lightest to
    // darkest around the button colour.
    p.setColor(QPalette::Light, QColor(0x4A, 0x4A, 0x4A));
    p.setColor(QPalette::Midlight, QColor(0x3F, 0x3F, 0x3F));
    p.setColor(QPalette::Mid, QColor(0x30, 0x30, 0x30));
    p.setColor(QPalette::Dark, QColor(0x18, 0x18, 0x18));
    p.setColor(QPalette::Shadow, Qt::black);
    applyThemeColors(p);
    return p;
}

// Tries the desktop's icon theme first, then our own image, then the style's standard pixmap. An
// unknown role gives a null icon.
QIcon themeIcon(const QString& role) {
    struct Entry {
        const char* role;
        const char* freedesktopName;
        QStyle::StandardPixmap fallback;
        const char* ownImage; // drawn by us where Qt has no standard pixmap
    };
    // SP_CustomBase is a mere filler: a row using it needs an ownImage, whose branch returns
    // before the fallback is read.
    static const Entry entries[] = {
        {"settings", "preferences-system", QStyle::SP_CustomBase, "settings"},
        {"question", "help-about", QStyle::SP_MessageBoxQuestion, nullptr},
        {"info", "dialog-information", QStyle::SP_MessageBoxInformation, nullptr},
        {"refresh", "view-refresh", QStyle::SP_BrowserReload, nullptr},
        {"save", "document-save", QStyle::SP_DialogSaveButton, nullptr},
        {"delete", "edit-delete", QStyle::SP_TrashIcon, nullptr},
        {"copy", "edit-copy", QStyle::SP_CustomBase, "copy"},
    };
    for (const auto& e : entries) {
        if (role != e.role)
            continue;
        if (QIcon::hasThemeIcon(e.freedesktopName))
            return QIcon::fromTheme(e.freedesktopName);
        if (e.ownImage) {
            QIcon icon;
            // Several sizes let QIcon choose one close to the size asked for instead of scaling a
            // single drawing.
            for (int size : {16, 24, 32, 48})
                icon.addPixmap(imagePixmap(e.ownImage, {size, size}));
            return icon;
        }
        return QApplication::style()->standardIcon(e.fallback);
    }
    return {};
}

// Draws once per name and size, then answers from Qt's pixmap cache. The cache may drop entries,
// in which case the image is simply drawn again. Call it on the GUI thread, as QPixmapCache
// requires.
QPixmap imagePixmap(const QString& name, QSize size) {
    // For example, "copy" at 16 by 16 has the key "nuvra-img-copy-16x16".
    const QString key =
        QString("nuvra-img-%1-%2x%3").arg(name).arg(size.width()).arg(size.height());
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;
    QSvgRenderer renderer(QString(":/images/%1.svg").arg(name));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, so it needs clearing before anything is drawn over
    // it.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    painter.end();
    QPixmap pixmap = QPixmap::fromImage(image);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

QPixmap imagePixmapFit(const QString& name, QSize cell) {
    QSvgRenderer renderer(QString(":/images/%1.svg").arg(name));
    QSize natural = renderer.defaultSize();
    // An SVG without a usable size of its own is fitted as if it had the cell's proportions.
    if (natural.isEmpty())
        natural = cell;
    // A 200 x 100 image in a 48 x 48 cell comes out as 48 x 24.
    QSize scaled = natural.scaled(cell, Qt::KeepAspectRatio);
    return imagePixmap(name, scaled);
}

QPixmap wavingFlag(const QString& name) {
    // The flat flag is drawn larger, then each column is shifted along a sine wave and shaded, so
    // the cloth seems to ripple.
    constexpr int width = 120, height = 90, amplitude = 5;
    // Leaves room for the wave: the flat flag is 112 x 72. Starting at row 9 and moving at most 5
    // rows either way, it covers rows 4 to 85 of the 90.
    const QImage flat = imagePixmap("flag_" + name, {width - 8, height - 2 * amplitude - 8})
                            .toImage()
                            .convertToFormat(QImage::Format_ARGB32);
    QImage out(width, height, QImage::Format_ARGB32);
    out.fill(Qt::transparent);
    const int left = 4, top = amplitude + 4;
    for (int x = 0; x < flat.width(); ++x) {
        // Makes 1.4 waves across the width. At x = 20 of 112 the phase is a quarter turn, so the
        // sine is 1 and the column moves down by the full 5 pixels.
        const double phase = 2.0 * M_PI * x / flat.width() * 1.4;
        const int shift = static_cast<int>(std::lround(amplitude * std::sin(phase)));
        // Ranges from 0.64 to 1.0, so shading darkens colours or leaves them as they are. The 0.6
        // offsets the light from the wave itself.
        const double shade = 0.82 + 0.18 * std::cos(phase - 0.6); // light on crests
        for (int y = 0; y < flat.height(); ++y) {
            QColor c = QColor::fromRgba(flat.pixel(x, y));
            if (c.alpha() == 0)
                continue;
            c.setRgbF(std::min(1.0, c.redF() * shade), std::min(1.0, c.greenF() * shade),
                      std::min(1.0, c.blueF() * shade), c.alphaF());
            const int ty = top + y + shift;
            if (ty >= 0 && ty < height)
                out.setPixelColor(left + x, ty, c);
        }
    }
    return QPixmap::fromImage(out);
}

} // namespace nuvra::ui
