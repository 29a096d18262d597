#pragma once

#include <QWidget>

namespace kavoro {

// The product word mark "Zelvano": the leading run "Zel" in wine red (white in the dark
// appearance), the rest "vano" in gold, both heavy at the given pixel size. Screen readers
// read it once as "Zelvano".
class Wortmarke : public QWidget {
    Q_OBJECT

public:
    explicit Wortmarke(qreal groesse, QWidget *parent = nullptr);

    qreal groesse() const { return groesse_; }
    void setGroesse(qreal groesse);

    // The two runs; together they spell the accessible name.
    static QString ersterTeil();
    static QString zweiterTeil();
    // The colour of the leading run in the current appearance.
    static QColor ersterTeilFarbe();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal groesse_;
};

} // namespace kavoro
