#pragma once

#include <QPointer>
#include <QWidget>

namespace kavoro {

// Fades a widget without rendering it offscreen: a veil lies over the widget (same parent,
// same geometry, above it) and covers it, with the opacity the widget lacks, in what lies
// behind it: the window colour, and where a neighbour reaches under the widget, that
// neighbour's part. The picture is the one an opacity effect gives, at the price of one fill
// per frame rather than an offscreen copy of the whole widget. It lets clicks through, takes
// no focus and follows the widget's geometry and visibility. Meant to live only while a fade
// runs; the colour is read at paint time, so it follows a switch between light and dark.
class Schleier : public QWidget {
    Q_OBJECT

public:
    explicit Schleier(QWidget &ziel);

    // How much of the widget shows: 1 fully (the veil is clear), 0 not at all.
    void setDeckkraft(qreal deckkraft);
    qreal deckkraft() const { return deckkraft_; }
    QWidget *ziel() const { return ziel_; }

protected:
    bool eventFilter(QObject *objekt, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void folgen();
    // The widgets painted before the target that lie under it, bottom first.
    QList<QWidget *> darunter() const;

    QPointer<QWidget> ziel_;
    qreal deckkraft_ = 1.0;
};

} // namespace kavoro
