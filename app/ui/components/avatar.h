#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

namespace kavoro {

// A round avatar of diameter `groesse`: a circle with a gradient from `farbe` at 85 % (top
// left) to `farbe` at 55 % (bottom right), and on it in white either the initials (0.38 x
// groesse, semibold) or, when they are absent or empty, the symbol `systemImage` (0.42 x
// groesse). The caller computes the initials; the avatar shows them as given. Draws only.
class Avatar : public QWidget {
    Q_OBJECT

public:
    Avatar(const std::optional<QString> &initialen, const QString &systemImage, qreal groesse, const QColor &farbe,
           QWidget *parent = nullptr);

    std::optional<QString> initialen() const { return initialen_; }
    QString systemImage() const { return systemImage_; }
    qreal groesse() const { return groesse_; }
    QColor farbe() const { return farbe_; }
    void setInitialen(const std::optional<QString> &initialen);
    void setSystemImage(const QString &systemImage);
    void setGroesse(qreal groesse);
    void setFarbe(const QColor &farbe);

    // True when the symbol is shown instead of initials.
    bool zeigtSymbol() const { return !initialen_ || initialen_->isEmpty(); }

    // Draws an avatar into the square `rect` (e.g. from a delegate).
    // `unterlage`, when given, is what the avatar is drawn on (e.g. a selected row's accent):
    // where the avatar would melt into it, it gets a ring that stands off (avatarRing).
    static void zeichne(QPainter &painter, const QRectF &rect, const std::optional<QString> &initialen,
                        const QString &systemImage, const QColor &farbe, const QColor &unterlage = QColor());
    // The ring around an avatar of `farbe` on `unterlage`: none while the avatar's own colour
    // stands off by 3:1 or more, else white or black, whichever stands off more.
    static std::optional<QColor> avatarRing(const QColor &farbe, const QColor &unterlage);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<QString> initialen_;
    QString systemImage_;
    qreal groesse_;
    QColor farbe_;
};

} // namespace kavoro
