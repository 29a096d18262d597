#pragma once

#include <QWidget>

#include <optional>

namespace kavoro {

// The empty-state hint: centred, a large light symbol (40, tertiary), the title (headline,
// secondary) and the optional text (callout, tertiary, centred, wrapped within 360). It takes
// all the space offered and centres its content in it. The accessible name is the title;
// the text is the accessible description.
class Leerhinweis : public QWidget {
    Q_OBJECT

public:
    Leerhinweis(const QString &systemImage, const QString &titel, const std::optional<QString> &text = std::nullopt,
                QWidget *parent = nullptr);

    QString systemImage() const { return systemImage_; }
    QString titel() const { return titel_; }
    std::optional<QString> text() const { return text_; }
    void setSystemImage(const QString &systemImage);
    void setTitel(const QString &titel);
    void setText(const std::optional<QString> &text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr qreal textBreite = 360;
    static constexpr qreal rand = 16;    // the standard padding on all edges
    static constexpr qreal abstand = 10; // between symbol, title and text
    static constexpr qreal symbolGroesse = 40;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QSizeF inhaltGroesse(qreal verfuegbar) const;
    QRectF textRechteck(qreal verfuegbar) const;

    QString systemImage_;
    QString titel_;
    std::optional<QString> text_;
};

} // namespace kavoro
