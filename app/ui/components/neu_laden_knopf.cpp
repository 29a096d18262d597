/*
 * Switches a fixed-size button between a reload symbol and a spinner laid over its centre. One
 * flag decides which of the two shows. The symbol is set again when the flag flips, when the
 * palette object signals a change and when the widget gets a palette change event, so its colour
 * does not go stale.
 */
#include "ui/components/neu_laden_knopf.h"

#include "ui/components/spinner.h"
#include "ui/theme/farbpalette.h"
#include "ui/theme/symbole.h"

#include <QEvent>

namespace kavoro {

NeuLadenKnopf::NeuLadenKnopf(const QString &hilfe, QWidget *parent)
    : QPushButton(parent), spinner_(new Spinner(14, this))
{
    setToolTip(hilfe);
    setAccessibleName(hilfe);
    setIconSize(QSize(14, 14));
    setFixedSize(36, 26);
    spinner_->setAttribute(Qt::WA_TransparentForMouseEvents);
    spinner_->setAccessibleName(QStringLiteral("Wird geladen"));
    spinner_->hide();
    zeigeSymbol();
    connect(&Farbpalette::instance(), &Farbpalette::geaendert, this, &NeuLadenKnopf::zeigeSymbol);
}

void NeuLadenKnopf::setDreht(bool dreht)
{
    if (dreht == dreht_) return;
    dreht_ = dreht;
    spinner_->setVisible(dreht);
    zeigeSymbol();
}

void NeuLadenKnopf::zeigeSymbol()
{
    // The icon is emptied while loading so that no symbol shows behind the spinner. The choice
    // reads the flag, which setDreht() therefore stores before calling this.
    setIcon(dreht_ ? QIcon() : symbolIcon(QStringLiteral("arrow.clockwise"), Farbpalette::primaer()));
}

void NeuLadenKnopf::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    const QSize s = spinner_->sizeHint();
    spinner_->setGeometry(QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s));
}

void NeuLadenKnopf::changeEvent(QEvent *event)
{
    QPushButton::changeEvent(event);
    // The symbol is drawn in the palette's primary colour; it follows light and dark.
    if (event->type() == QEvent::PaletteChange) zeigeSymbol();
}

} // namespace kavoro
