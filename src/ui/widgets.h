#pragma once
// Small widgets and helpers the window is composed of.

#include <QAbstractButton>
#include <QColor>
#include <QFrame>
#include <QString>
#include <QWidget>

class QLabel;

namespace nuvra::ui {

// A panel drawn as a rounded rectangle with a fill and a border.
class RoundedPanel : public QWidget {
    Q_OBJECT
public:
    RoundedPanel(QColor fill, QColor border, int borderWidth, int radius,
                 QWidget* parent = nullptr);
    QColor fillColor() const { return m_fill; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fill, m_border;
    int m_borderWidth, m_radius;
};

// One line of text cut off at the available width (never widens its parent).
class ElidedLabel : public QWidget {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString& text, Qt::TextElideMode mode = Qt::ElideRight,
                         Qt::Alignment align = Qt::AlignCenter, QWidget* parent = nullptr);
    QString text() const { return m_text; }
    // The text as currently drawn (cut to the width).
    QString shownText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    Qt::TextElideMode m_mode;
    Qt::Alignment m_align;
};

// Horizontal line between blocks.
QFrame* separator();
// Label with a bold and/or italic font.
QLabel* styledLabel(const QString& text, bool bold, bool italic, Qt::Alignment align,
                    bool wrap = false);

// Button weights: low is flat, danger is red, high is in the highlight colour.
void makeLowImportance(QAbstractButton* button);
void makeDanger(QAbstractButton* button);
void makeHighImportance(QAbstractButton* button);

// A widget holding `child` centred between two flexible spacers.
QWidget* centred(QWidget* child);

} // namespace nuvra::ui
