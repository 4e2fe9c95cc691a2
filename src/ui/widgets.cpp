#include "ui/widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

namespace nuvra::ui {

RoundedPanel::RoundedPanel(QColor fill, QColor border, int borderWidth, int radius, QWidget *parent)
    : QWidget(parent), m_fill(fill), m_border(border), m_borderWidth(borderWidth),
      m_radius(radius) {}

void RoundedPanel::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal half = m_borderWidth / 2.0;
    QRectF box = QRectF(rect()).adjusted(half, half, -half, -half);
    painter.setPen(QPen(m_border, m_borderWidth));
    painter.setBrush(m_fill);
    painter.drawRoundedRect(box, m_radius, m_radius);
}

ElidedLabel::ElidedLabel(const QString &text, QWidget *parent) : QWidget(parent), m_text(text) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

QString ElidedLabel::shownText() const {
    return fontMetrics().elidedText(m_text, Qt::ElideRight, width());
}

QSize ElidedLabel::sizeHint() const {
    return {fontMetrics().horizontalAdvance(m_text), fontMetrics().height()};
}

QSize ElidedLabel::minimumSizeHint() const {
    return {0, fontMetrics().height()};
}

void ElidedLabel::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignCenter, shownText());
}

QFrame *separator() {
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QLabel *styledLabel(const QString &text, bool bold, bool italic, Qt::Alignment align, bool wrap) {
    auto *label = new QLabel(text);
    QFont font = label->font();
    font.setBold(bold);
    font.setItalic(italic);
    label->setFont(font);
    label->setAlignment(align);
    label->setWordWrap(wrap);
    return label;
}

void makeLowImportance(QAbstractButton *button) {
    if (auto *push = qobject_cast<QPushButton *>(button))
        push->setFlat(true);
    if (auto *tool = qobject_cast<QToolButton *>(button))
        tool->setAutoRaise(true);
}

static void paintButton(QAbstractButton *button, QColor fill, QColor text) {
    QPalette palette = button->palette();
    palette.setColor(QPalette::Active, QPalette::Button, fill);
    palette.setColor(QPalette::Inactive, QPalette::Button, fill);
    palette.setColor(QPalette::Active, QPalette::ButtonText, text);
    palette.setColor(QPalette::Inactive, QPalette::ButtonText, text);
    button->setPalette(palette);
}

void makeDanger(QAbstractButton *button) {
    paintButton(button, QColor(0xD9, 0x3A, 0x32), Qt::white);
}

void makeHighImportance(QAbstractButton *button) {
    const QPalette &palette = button->palette();
    paintButton(button, palette.color(QPalette::Highlight),
                palette.color(QPalette::HighlightedText));
}

QWidget *centred(QWidget *child) {
    auto *holder = new QWidget;
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    row->addWidget(child);
    row->addStretch(1);
    return holder;
}

} // namespace nuvra::ui
