/*
 * Builds grouped form sections from Qt layouts: a header label, a painted rounded surface holding
 * the rows and a footer label, stacked vertically. Rows handed to a section become children of the
 * surface, whose painting looks up its direct children to place the hairlines. Labels from the
 * shared factory look up their colour when they paint, while a symbol row keeps the colour it was
 * built with. A row that leaves a section is hidden at once and deleted later by the event loop.
 */
#include "ui/components/formularabschnitt.h"

#include "ui/theme/farbpalette.h"
#include "ui/theme/schrift.h"
#include "ui/theme/symbole.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace kavoro {

namespace {

// The rounded surface under a section's rows.
class Flaeche : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Farbpalette::primaer(0.08), 1));
        p.setBrush(Farbpalette::flaeche());
        // The half-pixel inset puts the 1 wide border wholly inside the widget; centred on the
        // edge, its outer half would be cut off.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        // Hairlines between the rows.
        p.setPen(QPen(Farbpalette::primaer(0.08), 1));
        const QList<QWidget *> rows = findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
        bool first = true;
        for (QWidget *row : rows) {
            // Rows that are hidden, including removed ones still waiting for deletion, must not
            // leave a line behind.
            if (!row->isVisible()) continue;
            // Half a pixel above the row's top is the middle of a pixel row: a row at y = 40 gets
            // its line at 39.5, which fills pixel row 39 sharply. The inset of 12 equals the side
            // margins of the row layout.
            if (!first) p.drawLine(QPointF(12, row->y() - 0.5), QPointF(width() - 12, row->y() - 0.5));
            first = false;
        }
    }
};

// Changes only the WindowText role, which QLabel uses for its text, and leaves the rest of the
// label's palette as it was.
void faerbe(QLabel *label, const QColor &farbe)
{
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, farbe);
    label->setPalette(pal);
}

// A label whose colour follows the palette: secondary or primary, looked up on every paint.
class FarbLabel : public QLabel {
public:
    FarbLabel(const QString &text, bool sekundaer, QWidget *parent) : QLabel(text, parent), sekundaer_(sekundaer) {}

protected:
    void paintEvent(QPaintEvent *event) override
    {
        // Must come before the base class paints, because QLabel takes the text colour from its
        // palette while drawing.
        faerbe(this, sekundaer_ ? Farbpalette::sekundaer() : Farbpalette::primaer());
        QLabel::paintEvent(event);
    }

private:
    bool sekundaer_;
};

} // namespace

// Plain text format makes markup characters in the text appear literally. Wrapping is on by
// default; callers that need a single line switch it off on the returned label.
QLabel *formularText(const QString &text, int pixelGroesse, bool sekundaer, QWidget *parent)
{
    auto *label = new FarbLabel(text, sekundaer, parent);
    label->setFont(schrift(pixelGroesse));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

Formularabschnitt::Formularabschnitt(const QString &kopf, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    kopf_ = formularText(kopf, textstilGroesse(Textstil::subheadline), true, this);
    kopf_->setFont(schrift(Textstil::subheadline, QFont::DemiBold));
    kopf_->setContentsMargins(10, 0, 10, 0);
    // A hidden label takes neither height nor spacing in the layout, so a section without a header
    // starts directly with its surface.
    kopf_->setVisible(!kopf.isEmpty());
    layout->addWidget(kopf_);
    flaeche_ = new Flaeche(this);
    zeilen_ = new QVBoxLayout(flaeche_);
    zeilen_->setContentsMargins(12, 4, 12, 4);
    // No spacing is needed here: addZeile() and ersetzeZeile() give each row 6 above and below,
    // which leaves 12 between the contents of two neighbouring rows.
    zeilen_->setSpacing(0);
    layout->addWidget(flaeche_);
    fuss_ = formularText(QString(), textstilGroesse(Textstil::footnote), true, this);
    fuss_->setContentsMargins(10, 0, 10, 0);
    fuss_->hide();
    layout->addWidget(fuss_);
    if (!kopf.isEmpty()) setAccessibleName(kopf);
}

// Overwrites the row's own contents margins, so any inner padding a row needs has to come from its
// layout or its children.
void Formularabschnitt::addZeile(QWidget *zeile)
{
    zeile->setParent(flaeche_);
    zeile->setContentsMargins(0, 6, 0, 6);
    zeilen_->addWidget(zeile);
}

// Taking an item out of the layout does not delete its widget, so both are disposed of separately.
// The widget goes through deleteLater(), which also allows a call from a signal handler of one of
// the rows; hiding it first keeps it from showing until then.
void Formularabschnitt::leeren()
{
    while (QLayoutItem *item = zeilen_->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

void Formularabschnitt::ersetzeZeile(QWidget *alt, QWidget *neu)
{
    neu->setParent(flaeche_);
    neu->setContentsMargins(0, 6, 0, 6);
    // replaceWidget() returns the old layout item, which the caller then owns, or null when `alt`
    // is not in the layout. In that case `neu` is appended at the end, and `alt` is still deleted
    // below.
    if (QLayoutItem *item = zeilen_->replaceWidget(alt, neu))
        delete item;
    else
        zeilen_->addWidget(neu);
    alt->hide();
    alt->deleteLater();
    // setParent() leaves a widget hidden, so the new row is shown explicitly.
    neu->show();
}

void Formularabschnitt::setKopf(const QString &kopf)
{
    kopf_->setText(kopf);
    kopf_->setVisible(!kopf.isEmpty());
}

void Formularabschnitt::setFuss(const QString &fuss)
{
    fuss_->setText(fuss);
    fuss_->setVisible(!fuss.isEmpty());
}

QString Formularabschnitt::fuss() const
{
    return fuss_->isVisible() ? fuss_->text() : QString();
}

Wertzeile::Wertzeile(const QString &label, const QString &wert, const QString &zweiteZeile, QWidget *parent)
    : QWidget(parent), label_(label)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *titel = formularText(label, textstilGroesse(Textstil::body), false, this);
    titel->setWordWrap(false);
    // Top alignment keeps the label level with the value when a second line makes the right column
    // taller.
    layout->addWidget(titel, 0, Qt::AlignTop);
    layout->addStretch(1);
    auto *werte = new QVBoxLayout;
    werte->setSpacing(1);
    wert_ = formularText(wert, textstilGroesse(Textstil::body), true, this);
    wert_->setAlignment(Qt::AlignRight);
    wert_->setWordWrap(false);
    wert_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    werte->addWidget(wert_);
    // The second label exists only if the row is built with a text for it; setWert() fills an
    // existing one but never creates it.
    if (!zweiteZeile.isEmpty()) {
        zweite_ = formularText(zweiteZeile, textstilGroesse(Textstil::caption), true, this);
        zweite_->setAlignment(Qt::AlignRight);
        zweite_->setObjectName(QStringLiteral("zweiteZeile"));
        werte->addWidget(zweite_);
    }
    layout->addLayout(werte);
    setAccessibleName(label);
    setAccessibleDescription(zweiteZeile.isEmpty() ? wert : wert + QLatin1Char('\n') + zweiteZeile);
}

QString Wertzeile::wert() const
{
    return wert_->text();
}

void Wertzeile::setWert(const QString &wert, const QString &zweiteZeile)
{
    wert_->setText(wert);
    if (zweite_) zweite_->setText(zweiteZeile);
    setAccessibleDescription(zweiteZeile.isEmpty() ? wert : wert + QLatin1Char('\n') + zweiteZeile);
}

// The symbol is rendered to a pixmap and the text coloured once, so a later palette switch does
// not recolour the row. The object name lets callers find the text label with findChild().
QWidget *symbolZeile(const QString &symbol, const QString &text, const QColor &farbe, QWidget *parent)
{
    auto *zeile = new QWidget(parent);
    auto *layout = new QHBoxLayout(zeile);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto *icon = new QLabel(zeile);
    icon->setPixmap(symbolPixmap(symbol, 12, farbe, 2.0));
    layout->addWidget(icon, 0, Qt::AlignTop);
    auto *label = new QLabel(text, zeile);
    label->setFont(schrift(Textstil::footnote));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    faerbe(label, farbe);
    label->setObjectName(QStringLiteral("text"));
    layout->addWidget(label, 1);
    zeile->setAccessibleName(text);
    return zeile;
}

} // namespace kavoro
