// Footer: "Powered by" and the maker's logo, which opens the maker's web site.

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

#include "ui/app.h"
#include "ui/theme.h"

namespace nuvra::ui {
namespace {

// Operating system name as known when the program was built.
constexpr const char* buildOperatingSystem() {
#if defined(_WIN32)
    return "windows";
#elif defined(__APPLE__)
    return "darwin";
#else
    return "linux";
#endif
}

constexpr char kMakerSite[] = "https://www.lumenara.example/";

QString logoImageName() {
    return isDarkVariant() ? "lumenara_logo_dark" : "lumenara_logo_light";
}

} // namespace

QString App::footerLink() {
    return QString("%1?utm_source=lumenara-beacon&utm_medium=%2&utm_campaign=app")
        .arg(kMakerSite, buildOperatingSystem());
}

QByteArray App::getLumenaraLogoData() const {
    QFile file(QString(":/images/%1.svg").arg(logoImageName()));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QWidget* App::buildFooter() {
    const QString link = footerLink();
    // The logo is the face of a flat button, so the whole logo is one clickable surface.
    const QSize logoSize(132, 30);
    const qreal ratio = qApp->devicePixelRatio();
    QPixmap logo = imagePixmapFit(logoImageName(), logoSize * ratio);
    logo.setDevicePixelRatio(ratio);
    auto* button = new QPushButton;
    button->setObjectName("footerLogoButton");
    button->setFlat(true);
    button->setIcon(QIcon(logo));
    button->setIconSize(logo.size() / ratio);
    button->setMinimumSize(120, 28);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(link);
    connect(button, &QPushButton::clicked, this, [this, link] {
        if (m_hooks.openUrl)
            m_hooks.openUrl(link);
        else
            QDesktopServices::openUrl(QUrl(link));
    });

    auto* footer = new QWidget;
    footer->setObjectName("footer");
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    row->addWidget(new QLabel("Powered by"));
    row->addWidget(button);
    row->addStretch(1);
    return footer;
}

} // namespace nuvra::ui
