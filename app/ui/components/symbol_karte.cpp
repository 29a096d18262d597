/*
 * Builds the card's row inside the layout that Karte provides: the symbol has stretch 0 and the
 * text column stretch 1, so spare width goes to the texts.
 */
#include "ui/components/symbol_karte.h"

#include "ui/components/avatar.h"

#include <QBoxLayout>
#include <QVBoxLayout>

#include <optional>

namespace kavoro {

SymbolKarte::SymbolKarte(const QString &symbol, const QColor &farbe, Qt::Alignment symbolAusrichtung, QWidget *parent)
    : Karte(20, parent)
{
    zeile_ = new QBoxLayout(QBoxLayout::LeftToRight);
    zeile_->setSpacing(18);
    inhaltLayout()->addLayout(zeile_);
    symbol_ = new Avatar(std::nullopt, symbol, symbolGroesse, farbe, this);
    zeile_->addWidget(symbol_, 0, symbolAusrichtung);
    texte_ = new QVBoxLayout;
    texte_->setSpacing(4);
    zeile_->addLayout(texte_, 1);
}

} // namespace kavoro
