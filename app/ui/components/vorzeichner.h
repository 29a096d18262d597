#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace kavoro {

// Paints a page that waits hidden behind another one, widget by widget and one widget per
// turn of the event loop, into an image nobody sees. A page's first paint renders every
// text, symbol and shape for the first time (fonts matched, glyphs rasterised, symbols
// parsed, layouts measured); done ahead while the person looks at the other page, the moment
// the page shows costs only a paint, not one long turn. Nothing on screen changes. It stops
// once every widget is done, when the page shows, or when it goes.
class Vorzeichner : public QObject {
    Q_OBJECT

public:
    // Starts on `seite`, laid out at the size of `anStelleVon`, the page it waits behind, once
    // that page is on screen (so that it has its size); lives as the page's child. A page that
    // is already being painted ahead keeps its painter.
    static Vorzeichner *starten(QWidget &seite, QWidget &anStelleVon);

    bool fertig() const { return offen_.isEmpty(); }

signals:
    void beendet();

protected:
    bool eventFilter(QObject *objekt, QEvent *event) override;

private:
    Vorzeichner(QWidget &seite, QWidget &anStelleVon);
    void weiter();
    void beenden();

    QPointer<QWidget> seite_;
    QPointer<QWidget> anStelleVon_;
    QList<QPointer<QWidget>> offen_;
    QImage bild_;
    bool geplant_ = false;
};

} // namespace kavoro
