/*
 * Builds the small widgets and button styles the window is put together from. The two widget
 * classes paint themselves from values fixed at construction, while the button helpers read the
 * theme table when called and bake its colours into a style sheet. A button styled this way
 * therefore needs styling again after a change of variant. Helpers that return a new widget give
 * it no parent, so the caller must place it in a layout or otherwise own it.
 */
#include "ui/widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

#include "ui/theme.h"

namespace nuvra::ui {

RoundedPanel::RoundedPanel(QColor fill, QColor border, int borderWidth, int radius, QWidget* parent)
    : QWidget(parent), m_fill(fill), m_border(border), m_borderWidth(borderWidth),
      m_radius(radius) {}

void RoundedPanel::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its path, so the box shrinks by half the border: a width of 3 insets it
    // by 1.5, and the outer edge stays inside the widget.
    const qreal half = m_borderWidth / 2.0;
    QRectF box = QRectF(rect()).adjusted(half, half, -half, -half);
    painter.setPen(QPen(m_border, m_borderWidth));
    painter.setBrush(m_fill);
    painter.drawRoundedRect(box, m_radius, m_radius);
}

ElidedLabel::ElidedLabel(const QString& text, Qt::TextElideMode mode, Qt::Alignment align,
                         QWidget* parent)
    : QWidget(parent), m_text(text), m_mode(mode), m_align(align) {
    // Ignored makes the layout disregard the hinted width and hand out whatever space there is, so
    // a long text cannot push its parent wider.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

// Worked out from the current width on each call, so it needs no update when the widget is
// resized.
QString ElidedLabel::shownText() const {
    return fontMetrics().elidedText(m_text, m_mode, width());
}

QSize ElidedLabel::sizeHint() const {
    return {fontMetrics().horizontalAdvance(m_text), fontMetrics().height()};
}

// Zero width lets the label shrink freely, while one full line of height is kept.
QSize ElidedLabel::minimumSizeHint() const {
    return {0, fontMetrics().height()};
}

void ElidedLabel::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), m_align | Qt::AlignVCenter, shownText());
}

QFrame* separator() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QLabel* styledLabel(const QString& text, bool bold, bool italic, Qt::Alignment align, bool wrap) {
    auto* label = new QLabel(text);
    // Starts from the label's own font, so family and size carry over.
    QFont font = label->font();
    font.setBold(bold);
    font.setItalic(italic);
    label->setFont(font);
    label->setAlignment(align);
    label->setWordWrap(wrap);
    return label;
}

// Flatness is a different property on each button class; other kinds are left unchanged.
void makeLowImportance(QAbstractButton* button) {
    if (auto* push = qobject_cast<QPushButton*>(button))
        push->setFlat(true);
    if (auto* tool = qobject_cast<QToolButton*>(button))
        tool->setAutoRaise(true);
}

// Draws the button flat in exactly these colours, so what the theme table promises (and its
// contrast checks measure) is what the user sees: the default style would shade the face with a
// lighter gradient.
static void paintButton(QAbstractButton* button, QColor fill, QColor text) {
    const ThemeColors& colours = currentThemeColors();
    // The shades derive from the fill: darker(115) divides its brightness by 1.15, so a value of
    // 217 gives a border of about 189. The disabled rule stands last so that it wins over the
    // earlier states. The selectors match QPushButton, so other button classes are not restyled.
    button->setStyleSheet(
        QString("QPushButton { background-color: %1; color: %2; border: 1px solid %3;"
                " border-radius: 4px; padding: 4px 10px; }"
                "QPushButton:hover { background-color: %4; }"
                "QPushButton:pressed { background-color: %5; }"
                "QPushButton:focus { border: 1px solid %6; }"
                "QPushButton:disabled { background-color: %7; color: %8; }")
            .arg(fill.name(), text.name(), fill.darker(115).name(), fill.darker(108).name(),
                 fill.darker(120).name(), colours.windowText.name(), colours.button.name(),
                 colours.disabledText.name()));
}

void makeDanger(QAbstractButton* button) {
    const ThemeColors& colours = currentThemeColors();
    paintButton(button, colours.danger, colours.dangerText);
}

void makeHighImportance(QAbstractButton* button) {
    const ThemeColors& colours = currentThemeColors();
    paintButton(button, colours.highlight, colours.highlightedText);
}

// The layout reparents the child to the holder, which from then on deletes it. Zero margins keep
// the row no taller than the child needs.
QWidget* centred(QWidget* child) {
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    row->addWidget(child);
    row->addStretch(1);
    return holder;
}

} // namespace nuvra::ui
