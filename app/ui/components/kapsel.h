#pragma once

#include <QColor>
#include <QWidget>

namespace kavoro {

// A small capsule badge: the optional symbol, then the text (caption, semibold), both in
// `farbe`, on a capsule filled with `farbe` at 16 %. Padding 9 left/right, 4 top/bottom,
// spacing 5 between symbol and text. The accessible name is the text. Given less width than
// its text needs, it wraps at word boundaries.
class Kapsel : public QWidget {
    Q_OBJECT

public:
    // `systemImage` empty means no symbol.
    Kapsel(const QString &text, const QColor &farbe, const QString &systemImage = QString(), QWidget *parent = nullptr);

    QString text() const { return text_; }
    QColor farbe() const { return farbe_; }
    QString systemImage() const { return systemImage_; }
    void setText(const QString &text);
    void setFarbe(const QColor &farbe);
    void setSystemImage(const QString &systemImage);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Narrower than its text, the capsule wraps the text at word boundaries and grows in
    // height: it is never shortened.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int breite) const override;

    // Draws a capsule badge into `rect` (e.g. from a delegate); returns nothing.
    static void zeichne(QPainter &painter, const QRectF &rect, const QString &text, const QColor &farbe,
                        const QString &systemImage);
    // The size a capsule with these contents needs.
    static QSizeF groesseFuer(const QString &text, const QString &systemImage);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString text_;
    QColor farbe_;
    QString systemImage_;
};

} // namespace kavoro
