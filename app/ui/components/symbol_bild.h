#pragma once

#include <QString>
#include <QWidget>

namespace kavoro {

// A symbol drawn in the secondary colour, as a plain square widget in front of a text (the
// search field, the caller-ID picker). Clicks pass through to the widget underneath.
class SymbolBild : public QWidget {
public:
    SymbolBild(const QString &symbol, int seite, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString symbol_;
};

} // namespace kavoro
