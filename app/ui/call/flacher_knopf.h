#pragma once

// The labelled button with a rounded face of the call screen and its sheets ("Makeln",
// "Verbinden", a sheet's submit and cancel buttons).

#include <QAbstractButton>
#include <QColor>
#include <QFont>

namespace kavoro {

class RundtasteStil;

// A button with a rounded face: the optional symbol and the text side by side, centred.
//   bordered   face Farbpalette::tastenflaeche(), text and symbol primary
//   prominent  face `farbe` (the accent when none is given), text and symbol white (on the
//              accent black where white is not readable on it)
// Disabled at opacity 0.45; pressed as RundtasteStil.
class FlacherKnopf : public QAbstractButton {
    Q_OBJECT

public:
    enum class Art { bordered, prominent };

    FlacherKnopf(const QString &text, const QString &systemImage, Art art, QWidget *parent = nullptr);

    void setFarbe(const QColor &farbe);
    void setSchrift(const QFont &schrift);
    // Inner padding around the content; the face is at least `hoehe` high.
    void setPolster(qreal polster, qreal hoehe);
    QString systemImage() const { return systemImage_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The focus ring shows: focus that came from the keyboard (a click gives focus, no ring).
    bool zeigtFokusring() const { return tastaturFokus_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    QString systemImage_;
    Art art_;
    QColor farbe_;
    QFont schrift_;
    qreal polster_ = 10;
    qreal hoehe_ = 32;
    RundtasteStil *stil_;
    bool tastaturFokus_ = false;
};

} // namespace kavoro
