#pragma once

#include "ui/components/karte.h"

class QBoxLayout;
class QColor;

namespace kavoro {

class Avatar;

// A card with a large round symbol on the leading side and a column of texts beside it that
// takes the remaining width (the readiness card, the dial-job card). The owner fills texte()
// and may add more to zeile() after the texts.
//
// `symbolAusrichtung` places the symbol in the row's height: the readiness card keeps it at
// the top of a row that grows with its chips, the dial-job card centres it beside its buttons.
class SymbolKarte : public Karte {
    Q_OBJECT

public:
    SymbolKarte(const QString &symbol, const QColor &farbe, Qt::Alignment symbolAusrichtung, QWidget *parent = nullptr);

    Avatar &symbol() const { return *symbol_; }
    // The row: symbol, texts, and whatever the owner adds.
    QBoxLayout &zeile() const { return *zeile_; }
    // The column of texts beside the symbol.
    QVBoxLayout &texte() const { return *texte_; }

    static constexpr int symbolGroesse = 64;

private:
    Avatar *symbol_;
    QBoxLayout *zeile_;
    QVBoxLayout *texte_;
};

} // namespace kavoro
