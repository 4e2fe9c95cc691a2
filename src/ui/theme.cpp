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

void CustomTheme::polish(QPalette &palette) {
    QProxyStyle::polish(palette);
    applyDisabledColors(palette);
}

QPixmap CustomTheme::generatedIconPixmap(QIcon::Mode mode, const QPixmap &pixmap,
                                         const QStyleOption *option) const {
    if (mode != QIcon::Disabled)
        return QProxyStyle::generatedIconPixmap(mode, pixmap, option);
    // Keep the icon's shape (alpha), paint it in the disabled colour.
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), kDisabledColor);
    painter.end();
    QPixmap out = QPixmap::fromImage(image);
    out.setDevicePixelRatio(pixmap.devicePixelRatio());
    return out;
}

bool applyDisabledColors(QPalette &palette) {
    bool changed = false;
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        if (palette.color(QPalette::Disabled, role) != kDisabledColor) {
            palette.setColor(QPalette::Disabled, role, kDisabledColor);
            changed = true;
        }
    }
    return changed;
}

void installCustomTheme(QApplication *app) {
    if (!QFontDatabase::families().contains(kInterfaceFamily)) {
        for (const char *face :
             {"DMSans-Regular", "DMSans-Bold", "DMSans-Italic", "DMSans-BoldItalic"})
            QFontDatabase::addApplicationFont(QString(":/fonts/%1.ttf").arg(face));
    }
    QFont font(kInterfaceFamily);
    font.setPointSizeF(app->font().pointSizeF() > 0 ? app->font().pointSizeF() : 10);
    app->setFont(font);
    app->setStyle(new CustomTheme); // the application takes ownership
    QPalette palette = app->palette();
    if (applyDisabledColors(palette))
        app->setPalette(palette);
}

bool isDarkVariant() {
    return QApplication::palette().color(QPalette::Window).lightness() < 128;
}

QPalette darkPalette() {
    QPalette p;
    const QColor window(0x2B, 0x2B, 0x2B), base(0x1F, 0x1F, 0x1F), text(0xEE, 0xEE, 0xEE);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(0x9A, 0x9A, 0x9A));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0x3A, 0x3A, 0x3A));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Light, QColor(0x4A, 0x4A, 0x4A));
    p.setColor(QPalette::Midlight, QColor(0x3F, 0x3F, 0x3F));
    p.setColor(QPalette::Mid, QColor(0x30, 0x30, 0x30));
    p.setColor(QPalette::Dark, QColor(0x18, 0x18, 0x18));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Highlight, QColor(0x3D, 0x8B, 0xD9));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0x6C, 0xB4, 0xFF));
    applyDisabledColors(p);
    return p;
}

QIcon themeIcon(const QString &role) {
    struct Entry {
        const char *role;
        const char *freedesktopName;
        QStyle::StandardPixmap fallback;
        const char *ownImage; // drawn by us where Qt has no standard pixmap
    };
    static const Entry entries[] = {
        {"settings", "preferences-system", QStyle::SP_CustomBase, "settings"},
        {"question", "help-about", QStyle::SP_MessageBoxQuestion, nullptr},
        {"info", "dialog-information", QStyle::SP_MessageBoxInformation, nullptr},
        {"refresh", "view-refresh", QStyle::SP_BrowserReload, nullptr},
        {"save", "document-save", QStyle::SP_DialogSaveButton, nullptr},
        {"delete", "edit-delete", QStyle::SP_TrashIcon, nullptr},
        {"copy", "edit-copy", QStyle::SP_CustomBase, "copy"},
    };
    for (const auto &e : entries) {
        if (role != e.role)
            continue;
        if (QIcon::hasThemeIcon(e.freedesktopName))
            return QIcon::fromTheme(e.freedesktopName);
        if (e.ownImage) {
            QIcon icon;
            for (int size : {16, 24, 32, 48})
                icon.addPixmap(imagePixmap(e.ownImage, {size, size}));
            return icon;
        }
        return QApplication::style()->standardIcon(e.fallback);
    }
    return {};
}

QPixmap imagePixmap(const QString &name, QSize size) {
    const QString key =
        QString("nuvra-img-%1-%2x%3").arg(name).arg(size.width()).arg(size.height());
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;
    QSvgRenderer renderer(QString(":/images/%1.svg").arg(name));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    painter.end();
    QPixmap pixmap = QPixmap::fromImage(image);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

QPixmap imagePixmapFit(const QString &name, QSize cell) {
    QSvgRenderer renderer(QString(":/images/%1.svg").arg(name));
    QSize natural = renderer.defaultSize();
    if (natural.isEmpty())
        natural = cell;
    QSize scaled = natural.scaled(cell, Qt::KeepAspectRatio);
    return imagePixmap(name, scaled);
}

QPixmap wavingFlag(const QString &name) {
    // The flat flag is drawn larger, then each column is shifted along a sine wave and shaded, so
    // the cloth seems to ripple.
    constexpr int width = 120, height = 90, amplitude = 5;
    const QImage flat = imagePixmap("flag_" + name, {width - 8, height - 2 * amplitude - 8})
                            .toImage()
                            .convertToFormat(QImage::Format_ARGB32);
    QImage out(width, height, QImage::Format_ARGB32);
    out.fill(Qt::transparent);
    const int left = 4, top = amplitude + 4;
    for (int x = 0; x < flat.width(); ++x) {
        const double phase = 2.0 * M_PI * x / flat.width() * 1.4;
        const int shift = static_cast<int>(std::lround(amplitude * std::sin(phase)));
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
