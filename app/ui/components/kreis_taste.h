#pragma once

#include <QAbstractButton>
#include <QColor>

namespace kavoro {

class RundtasteStil;

// A round button showing only a symbol: a filled circle of `durchmesser` in `flaeche` with
// the symbol centred, the shared pressed look, a focus ring, and at 45 % while disabled. The
// accessible name names it.
class KreisTaste : public QAbstractButton {
    Q_OBJECT

public:
    // `symbolFarbe` invalid: the primary colour of the palette in use.
    KreisTaste(const QString &name, const QString &systemImage, qreal durchmesser, qreal symbolGroesse,
               const QColor &flaeche, const QColor &symbolFarbe, QWidget *parent = nullptr);
    QString systemImage() const { return systemImage_; }
    void setFlaeche(const QColor &flaeche);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    QString systemImage_;
    qreal durchmesser_;
    qreal symbolGroesse_;
    QColor flaeche_;
    QColor symbolFarbe_;
    RundtasteStil *stil_;
};

} // namespace kavoro
