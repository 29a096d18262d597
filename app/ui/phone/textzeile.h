#pragma once

#include <QFont>
#include <QWidget>

namespace kavoro {

// A line of text painted in a colour of the palette, read at paint time so that it follows
// a switch between light and dark. `maxZeilen` 1 elides, more wraps and elides the last
// line, 0 wraps without limit.
class Textzeile : public QWidget {
    Q_OBJECT

public:
    enum class Farbe { Primaer, Sekundaer, Rot };

    Textzeile(const QFont &font, Farbe farbe, int maxZeilen = 1, QWidget *parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString &text);
    void setAusrichtung(Qt::Alignment ausrichtung);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return maxZeilen_ != 1; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QStringList zeilen(int breite) const;

    QString text_;
    Farbe farbe_;
    int maxZeilen_;
    Qt::Alignment ausrichtung_ = Qt::AlignLeft;
};

} // namespace kavoro
