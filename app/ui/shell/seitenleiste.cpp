/*
 * Draws the column beside the main content: area rows, do-not-disturb switch and account button,
 * painted by hand and described to assistive technology. Signals from the phone or the account, or
 * a passing end time, run Seitenleiste::aktualisieren, which takes one SeitenleisteZustand
 * snapshot and hands the values derived from it to the children's anzeigen. Clicks travel the
 * other way, as a signal to the owner or a call on the phone. The switch and the account button
 * wrap text, so their heightForWidth and paintEvent share the same measuring helpers and have to
 * be changed together.
 */
#include "ui/shell/seitenleiste.h"

#include "core/anrufe.h"
#include "core/softphone.h"
#include "features/praesenz_manager.h"
#include "features/vertretung_manager.h"
#include "service/zelvano_account.h"
#include "ui/components/schalteranzeige.h"
#include "ui/components/spinner.h"
#include "ui/shell/shellstil.h"
#include "ui/theme/farbpalette.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace kavoro {

using shellstil::Farbe;
using shellstil::farbe;
using shellstil::schrift;
using shellstil::zeichneSymbol;

namespace {

// Comes to 96. The header painted in Seitenleiste::paintEvent relies on the same parts: its circle
// starts at 38 + 5 and is 30 high, so its centre at 58 is the middle of the 40 high band, and 18
// remain below the band before the first row.
constexpr int kKopfHoehe = 38 + 40 + 18;

// Scales the alpha the colour already has instead of replacing it, so a translucent palette colour
// keeps its share: alpha 0.5 with a factor of 0.6 gives 0.3.
QColor mitDeckkraft(QColor color, qreal alpha)
{
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

QColor statusColor(StatusFarbe status, const QWidget &widget)
{
    switch (status) {
    case StatusFarbe::gruen: return farbe(Farbe::gruen, widget);
    case StatusFarbe::orange: return farbe(Farbe::orange, widget);
    case StatusFarbe::rot: return farbe(Farbe::rot, widget);
    case StatusFarbe::grau: return farbe(Farbe::grau, widget);
    }
    // Reached only with a value outside the enum and gives an invalid colour. Because the switch
    // has no default label, compilers can warn when a new StatusFarbe is not handled here.
    return {};
}

// Decides whether a focus ring is drawn. Focus from a mouse click has another reason and shows no
// ring; neither does focus that comes back when the window is activated again.
bool vonDerTastatur(const QFocusEvent *event)
{
    return event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason ||
           event->reason() == Qt::ShortcutFocusReason;
}

// A ring just inside the control's rounded rectangle.
void zeichneFokusring(QPainter &p, const QRectF &r, qreal radius, const QColor &farbe)
{
    p.save();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(farbe, 2));
    // The pen is 2 wide and centred on its path, so an inset of 1 puts the outer edge of the
    // stroke exactly on r; on the edge itself, the widget would clip half of it. The radius
    // shrinks by the same 1 to keep the corners concentric.
    p.drawRoundedRect(r.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    p.restore();
}

// What assistive technology sees of an area row and of the do-not-disturb switch. Qt would
// offer a checkable button's "Toggle", which only flips the look; here every action does
// what a click does, the switch reports its real state as checked, and the row of the
// selected area reports itself selected.
class SeitenleistenZugang : public QAccessibleWidget {
public:
    SeitenleistenZugang(QAbstractButton *knopf, QAccessible::Role rolle) : QAccessibleWidget(knopf, rolle) {}

    // The cast holds because the constructor accepts nothing but a QAbstractButton.
    QAbstractButton *knopf() const { return static_cast<QAbstractButton *>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        // Only the switch has a value in words; a row falls through to Qt's own text.
        if (t == QAccessible::Value) {
            if (auto *schalter = qobject_cast<NichtStoerenSchalter *>(knopf()))
                return schalter->isChecked() ? QStringLiteral("ein") : QStringLiteral("aus");
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State st = QAccessibleWidget::state();
        if (auto *zeile = qobject_cast<BereichZeile *>(knopf())) {
            st.selectable = true;
            st.selected = zeile->istGewaehlt();
        }
        if (auto *schalter = qobject_cast<NichtStoerenSchalter *>(knopf())) {
            st.checkable = true;
            st.checked = schalter->isChecked();
        }
        // Pressed means held down at this moment. That the switch is on is told by checked, and
        // the chosen row by selected.
        st.pressed = knopf()->isDown();
        return st;
    }

    QStringList actionNames() const override
    {
        // The switch lists toggle before press, a row lists press alone, and a disabled button
        // adds neither. Both names end in the same click in doAction.
        QStringList namen;
        if (knopf()->isEnabled()) {
            if (role() == QAccessible::CheckBox) namen << toggleAction();
            namen << pressAction();
        }
        return namen + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &name) override
    {
        // Going through click() emits clicked, so the handlers connected in Seitenleiste run as
        // they do for the mouse. For a disabled button the action ends here and is not handed on
        // to Qt's implementation.
        if (name == pressAction() || name == toggleAction()) {
            if (knopf()->isEnabled()) knopf()->click();
            return;
        }
        QAccessibleWidget::doAction(name);
    }
};

// Qt calls this with a class name and takes a null result to mean that another factory should be
// asked. Comparing with the meta-object's name keeps the namespace in the match, as in
// "kavoro::BereichZeile". Qt's accessibility cache owns the interface returned.
QAccessibleInterface *seitenleistenZugang(const QString &klasse, QObject *object)
{
    if (klasse == QLatin1String(BereichZeile::staticMetaObject.className()))
        return new SeitenleistenZugang(static_cast<QAbstractButton *>(object), QAccessible::Button);
    if (klasse == QLatin1String(NichtStoerenSchalter::staticMetaObject.className()))
        return new SeitenleistenZugang(static_cast<QAbstractButton *>(object), QAccessible::CheckBox);
    return nullptr;
}

} // namespace

// ---- area row

BereichZeile::BereichZeile(Bereich bereich, QWidget *parent) : QAbstractButton(parent), bereich_(bereich)
{
    setObjectName(QStringLiteral("seitenleiste-") + rawValue(bereich));
    setAccessibleName(titel(bereich));
    setText(titel(bereich));
    // Not checkable: assistive technology then offers "Press", which chooses the area like a
    // click; a checkable button would only be toggled. The selection is the row's own state.
    setCursor(Qt::PointingHandCursor);
    // The height stays at the 42 from sizeHint while the width follows the column.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void BereichZeile::anzeigen(bool gewaehlt, const Zubehoer &zubehoer)
{
    // Seitenleiste refreshes all rows on each signal it listens to. A row with nothing new stops
    // here, without a repaint or an accessibility event.
    if (gewaehlt_ == gewaehlt && zubehoer_ == zubehoer) return;
    const bool auswahlGeaendert = gewaehlt_ != gewaehlt;
    gewaehlt_ = gewaehlt;
    zubehoer_ = zubehoer;
    if (auswahlGeaendert) {
        // The state in the event marks which flag changed, not its new value, so selected is set
        // to true for a deselected row too. The new value is read through
        // SeitenleistenZugang::state, which is why gewaehlt_ has to be assigned before the event
        // goes out.
        QAccessible::State geaendert;
        geaendert.selected = true;
        QAccessibleStateChangeEvent event(this, geaendert);
        QAccessible::updateAccessibility(&event);
    }
    update();
}

void BereichZeile::focusInEvent(QFocusEvent *event)
{
    // The reason is known only during this event, so it is kept for paintEvent.
    tastaturFokus_ = vonDerTastatur(event);
    QAbstractButton::focusInEvent(event);
    update();
}

void BereichZeile::focusOutEvent(QFocusEvent *event)
{
    tastaturFokus_ = false;
    QAbstractButton::focusOutEvent(event);
    update();
}

QSize BereichZeile::sizeHint() const
{
    return {208, 42};
}

void BereichZeile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool gewaehlt = gewaehlt_;
    const QRectF r = QRectF(rect());
    // Selection wins over pressing: a selected row keeps its accent fill while it is held down.
    if (gewaehlt) {
        QPainterPath path;
        path.addRoundedRect(r, 10, 10);
        p.fillPath(path, farbe(Farbe::akzent, *this));
    } else if (isDown()) {
        QPainterPath path;
        path.addRoundedRect(r, 10, 10);
        p.fillPath(path, farbe(Farbe::fuellung, *this));
    }
    const QColor vorne = gewaehlt ? QColor(Qt::white) : farbe(Farbe::primaer, *this);
    // A dark desktop accent would vanish on the dark sidebar: the symbol takes its readable form.
    const QColor symbolFarbe = gewaehlt ? QColor(Qt::white) : Farbpalette::akzentVorne(farbe(Farbe::material, *this));

    qreal x = 12;
    zeichneSymbol(p, QRectF(x, 0, 26, r.height()), symbol(bereich_), 17, symbolFarbe);
    // The title now starts at 12 + 26 + 12 = 50, the same offset the do-not-disturb switch uses,
    // so the texts line up.
    x += 26 + 12;

    // The accessory at the trailing edge, then the title in what is left.
    qreal rechts = r.width() - 12;
    p.setPen(Qt::NoPen);
    switch (zubehoer_.art) {
    case Zubehoer::Art::keins: break;
    case Zubehoer::Art::gruenerPunkt:
    case Zubehoer::Art::orangerPunkt: {
        const QColor c = farbe(zubehoer_.art == Zubehoer::Art::gruenerPunkt ? Farbe::gruen : Farbe::orange, *this);
        p.setBrush(c);
        p.drawEllipse(QRectF(rechts - 10, r.center().y() - 5, 10, 10));
        // Takes the dot and a gap of 8 from the title's room. In a row 208 wide the dot covers 186
        // to 196 and the title may run from 50 to 178.
        rechts -= 10 + 8;
        break;
    }
    case Zubehoer::Art::anzahl: {
        const QFont f = schrift(10, QFont::Bold);
        const QFontMetricsF fm(f);
        // The capsule is never narrower than it is high, so a short count becomes a circle. With a
        // line height of 14 the capsule is 18 high; a text 5 wide would need only 17 and gets 18
        // as well.
        const qreal w = std::max(fm.horizontalAdvance(zubehoer_.text) + 12, fm.height() + 4);
        const QRectF kapsel(rechts - w, r.center().y() - (fm.height() + 4) / 2, w, fm.height() + 4);
        p.setBrush(mitDeckkraft(farbe(Farbe::gruen, *this), 0.9));
        p.drawRoundedRect(kapsel, kapsel.height() / 2, kapsel.height() / 2);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(kapsel, Qt::AlignCenter, zubehoer_.text);
        rechts -= w + 8;
        break;
    }
    }

    const QFont titelFont = schrift(15, gewaehlt ? QFont::DemiBold : QFont::Medium);
    // A wide count in a narrow row could push the right edge past the title's start; the title
    // then gets a width of 0 rather than a negative one.
    const qreal frei = std::max<qreal>(0, rechts - x);
    p.setFont(titelFont);
    p.setPen(vorne);
    p.drawText(QRectF(x, 0, frei, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetricsF(titelFont).elidedText(text(), Qt::ElideRight, frei));
    // On the selected row the ring is white, since a ring in the accent colour would be lost on
    // the accent fill.
    if (tastaturFokus_ && hasFocus())
        zeichneFokusring(p, r, 10,
                         gewaehlt ? QColor(Qt::white) : Farbpalette::akzentVorne(farbe(Farbe::material, *this)));
}

// ---- do-not-disturb switch

NichtStoerenSchalter::NichtStoerenSchalter(QWidget *parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("nicht-stoeren"));
    setAccessibleName(QStringLiteral("Nicht stoeren"));
    setText(QStringLiteral("Nicht stoeren"));
    setToolTip(QStringLiteral("Eingehende Anrufe abweisen (besetzt); mit Zelvano-Konto geht die Nebenstelle auf "
                              "\u201enicht erreichbar\u201c."));
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Without this flag the layout would not ask heightForWidth and would use the height from
    // sizeHint, which is computed for a width of 208.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    anzeige_ = new Schalteranzeige(false, this);
    // The indicator is a child widget lying over the button. Letting mouse events pass through
    // makes a click on it count as a click on the switch.
    anzeige_->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void NichtStoerenSchalter::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    const QSize s = anzeige_->sizeHint();
    // The indicator is in no layout, so its place is set here: 12 from the trailing edge and
    // centred vertically.
    anzeige_->setGeometry(width() - 12 - s.width(), (height() - s.height()) / 2, s.width(), s.height());
}

void NichtStoerenSchalter::anzeigen(bool an, const QString &status)
{
    // setChecked tells assistive technology of a changed state itself.
    setChecked(an);
    anzeige_->setAn(an);
    // Only the status text can change the height, so turning the switch on or off with the same
    // text needs a repaint but no new layout. The comparison has to come before status_ is
    // overwritten.
    const bool zeilen = status_ != status;
    status_ = status;
    // The switch's value in words, as assistive technology reads it beside the state.
    setAccessibleDescription(an ? QStringLiteral("ein") : QStringLiteral("aus"));
    if (zeilen) updateGeometry();
    update();
}

void NichtStoerenSchalter::focusInEvent(QFocusEvent *event)
{
    tastaturFokus_ = vonDerTastatur(event);
    QAbstractButton::focusInEvent(event);
    update();
}

void NichtStoerenSchalter::focusOutEvent(QFocusEvent *event)
{
    tastaturFokus_ = false;
    QAbstractButton::focusOutEvent(event);
    update();
}

// At a width of 208, an indicator 38 wide leaves 208 - 12 - 38 - 4 - 50 = 104. The lower limit of
// 1 keeps the wrapping width positive when the widget is very narrow.
qreal NichtStoerenSchalter::statusBreite(int width) const
{
    // From the text's leading edge to 4 before the indicator.
    return std::max<qreal>(1, width - 12 - anzeige_->sizeHint().width() - 4 - (12 + 26 + 12));
}

qreal NichtStoerenSchalter::statusHoehe(qreal breite) const
{
    const QFontMetricsF fm(schrift(10));
    // The height of 1e6 stands for unlimited room, so the result covers all wrapped lines at this
    // width.
    const QRectF noetig = fm.boundingRect(QRectF(0, 0, breite, 1e6), Qt::TextWordWrap | Qt::AlignLeft, status_);
    // An empty or very low text still takes one full line, which keeps the height steady when the
    // status comes and goes.
    return std::max(fm.height(), noetig.height());
}

int NichtStoerenSchalter::heightForWidth(int width) const
{
    const qreal h1 = QFontMetricsF(schrift(15, QFont::DemiBold)).height();
    // Padding of 10 above and below, the title, a gap of 1 and the wrapped status. With a title 18
    // high, one status line of 12 gives 51 and is raised to 56; two lines give 63. Rounding up
    // keeps a fraction of a pixel from cutting the last line.
    return std::max(56, int(std::ceil(10 + h1 + 1 + statusHoehe(statusBreite(width)) + 10)));
}

QSize NichtStoerenSchalter::sizeHint() const
{
    return {208, heightForWidth(208)};
}

// Centres title and status as one block and returns the status part; paintEvent puts the title
// above it by going back the same 1 + h1. At a height of 56 with h1 = 18 and h2 = 12 the block is
// 31 high, starts at 12.5, and the status begins at 31.5.
QRectF NichtStoerenSchalter::statusRechteck() const
{
    const qreal h1 = QFontMetricsF(schrift(15, QFont::DemiBold)).height();
    const qreal breite = statusBreite(width());
    const qreal h2 = statusHoehe(breite);
    const qreal top = QRectF(rect()).center().y() - (h1 + 1 + h2) / 2;
    return QRectF(12 + 26 + 12, top + h1 + 1, breite, h2);
}

void NichtStoerenSchalter::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool an = isChecked();
    const QRectF r = QRectF(rect());
    QPainterPath path;
    path.addRoundedRect(r, 12, 12);
    p.fillPath(path, an ? farbe(Farbe::lila, *this) : farbe(Farbe::fuellung, *this));
    // The pressed tint lies over the fill instead of replacing it, so on and off can still be told
    // apart while the button is held.
    if (isDown()) p.fillPath(path, mitDeckkraft(farbe(Farbe::primaer, *this), 0.06));

    zeichneSymbol(p, QRectF(12, 0, 26, r.height()), an ? QStringLiteral("moon.fill") : QStringLiteral("moon"), 17,
                  an ? QColor(Qt::white) : farbe(Farbe::lila, *this));

    // The status line is never shortened: it wraps at word boundaries, and the switch is as
    // high as its lines need (heightForWidth).
    const QRectF status = statusRechteck();
    const QFont titelFont = schrift(15, QFont::DemiBold);
    const qreal h1 = QFontMetricsF(titelFont).height();
    p.setFont(titelFont);
    p.setPen(an ? QColor(Qt::white) : farbe(Farbe::primaer, *this));
    p.drawText(QRectF(status.left(), status.top() - 1 - h1, status.width(), h1), Qt::AlignLeft | Qt::AlignVCenter,
               text());
    p.setFont(schrift(10));
    p.setPen(an ? QColor(255, 255, 255, int(0.85 * 255)) : farbe(Farbe::sekundaer, *this));
    p.drawText(status, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, status_);
    if (tastaturFokus_ && hasFocus())
        zeichneFokusring(p, r, 12, an ? QColor(Qt::white) : Farbpalette::akzentVorne(farbe(Farbe::material, *this)));
}

// ---- account area

KontoKnopf::KontoKnopf(QWidget *parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("konto"));
    setAccessibleName(QStringLiteral("Konto und Status"));
    setCursor(Qt::PointingHandCursor);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    spinnerWidget_ = new Spinner(16, this);
    spinnerWidget_->setObjectName(QStringLiteral("konto-spinner"));
    spinnerWidget_->setAttribute(Qt::WA_TransparentForMouseEvents);
    spinnerWidget_->hide();
}

void KontoKnopf::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    const QSize s = spinnerWidget_->sizeHint();
    spinnerWidget_->setGeometry(width() - 12 - s.width(), (height() - s.height()) / 2, s.width(), s.height());
}

void KontoKnopf::focusInEvent(QFocusEvent *event)
{
    tastaturFokus_ = vonDerTastatur(event);
    QAbstractButton::focusInEvent(event);
    update();
}

void KontoKnopf::focusOutEvent(QFocusEvent *event)
{
    tastaturFokus_ = false;
    QAbstractButton::focusOutEvent(event);
    update();
}

void KontoKnopf::anzeigen(StatusFarbe farbe, const QString &zeile, const QString &hinweis, bool spinner)
{
    // Only the hint can change the height: the line above it is always a single elided line, and
    // heightForWidth does not depend on the spinner.
    const bool groesse = hinweis_ != hinweis;
    farbe_ = farbe;
    zeile_ = zeile;
    hinweis_ = hinweis;
    setAccessibleDescription(zeile + QStringLiteral(" \u00b7 ") + hinweis);
    spinner_ = spinner;
    spinnerWidget_->setVisible(spinner);
    if (groesse) updateGeometry();
    update();
}

// Measures the wrapped hint and limits it to two lines, however long the text is. Only the size of
// the result has meaning; heightForWidth adds its height and paintEvent places the text itself.
QRectF KontoKnopf::hinweisRect(const QRectF &inhalt) const
{
    const QFontMetricsF fm(schrift(10));
    const QRectF frei(0, 0, std::max<qreal>(inhalt.width(), 1), fm.lineSpacing() * 2 + 1);
    const QRectF benoetigt = fm.boundingRect(frei, Qt::TextWordWrap | Qt::AlignLeft, hinweis_);
    return QRectF(0, 0, inhalt.width(), std::min(benoetigt.height(), fm.lineSpacing() * 2));
}

int KontoKnopf::heightForWidth(int width) const
{
    // Keeps 20 free for the spinner whether it is shown or not, so the button does not change its
    // height when the spinner starts or stops. At a width of 208 this leaves 144.
    const qreal textBreite = width - 12 - 10 - 10 - 12 - 20;
    const qreal zeile = QFontMetricsF(schrift(13, QFont::DemiBold)).height();
    const qreal hinweis = hinweisRect(QRectF(0, 0, textBreite, 0)).height();
    return int(std::ceil(12 + zeile + 2 + hinweis + 12));
}

QSize KontoKnopf::sizeHint() const
{
    return {208, heightForWidth(208)};
}

void KontoKnopf::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    QPainterPath path;
    path.addRoundedRect(r, 12, 12);
    p.fillPath(path, mitDeckkraft(farbe(Farbe::flaeche, *this), 0.7));
    if (isDown()) p.fillPath(path, farbe(Farbe::fuellung, *this));

    // The status dot with its glow.
    const QColor punkt = statusColor(farbe_, *this);
    const QPointF mitte(12 + 5, r.center().y());
    // Three discs with radii 8, 7 and 6 overlap, each at an alpha of 0.15 for an opaque colour, so
    // the glow thickens towards the dot: about 0.15 at the rim, 0.28 in the next ring and 0.39
    // beside the dot. The solid dot is painted last to cover the middle.
    for (int i = 3; i >= 1; --i) {
        p.setPen(Qt::NoPen);
        p.setBrush(mitDeckkraft(punkt, 0.6 * 0.25));
        p.drawEllipse(mitte, 5.0 + i, 5.0 + i);
    }
    p.setBrush(punkt);
    p.drawEllipse(mitte, 5.0, 5.0);

    qreal rechts = r.width() - 12;
    // Uses the position set in resizeEvent, so the text ends 10 before the spinner; without a
    // spinner it may run to the 12 margin.
    if (spinner_) rechts = spinnerWidget_->geometry().left() - 10;

    const qreal x = 12 + 10 + 10;
    const qreal breite = std::max<qreal>(0, rechts - x);
    const QFont zeileFont = schrift(13, QFont::DemiBold);
    const QFont hinweisFont = schrift(10);
    const qreal h1 = QFontMetricsF(zeileFont).height();
    const QRectF hinweis = hinweisRect(QRectF(0, 0, breite, 0));
    // Line, gap of 2 and hint are centred as one block, so a one-line hint sits level with the dot
    // just as a two-line one does.
    const qreal top = r.center().y() - (h1 + 2 + hinweis.height()) / 2;
    p.setFont(zeileFont);
    p.setPen(farbe(Farbe::primaer, *this));
    p.drawText(QRectF(x, top, breite, h1), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(zeileFont).elidedText(zeile_, Qt::ElideRight, breite));
    p.setFont(hinweisFont);
    p.setPen(farbe(Farbe::sekundaer, *this));
    p.drawText(QRectF(x, top + h1 + 2, breite, hinweis.height()), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
               hinweis_);
    if (tastaturFokus_ && hasFocus())
        zeichneFokusring(p, r, 12, Farbpalette::akzentVorne(farbe(Farbe::material, *this)));
}

// ---- the column

Seitenleiste::Seitenleiste(Softphone &softphone, QWidget *parent) : QWidget(parent), softphone_(softphone)
{
    setObjectName(QStringLiteral("seitenleiste"));
    setAccessibleName(QStringLiteral("Seitenleiste"));
    // Runs once per process, and before the rows and the switch are created. Qt caches the
    // interface of an object, so one requested before the factory was installed would remain Qt's
    // plain button.
    static const bool zugangInstalliert = [] {
        QAccessible::installFactory(seitenleistenZugang);
        return true;
    }();
    Q_UNUSED(zugangInstalliert);
    setFixedWidth(breite);

    auto *layout = new QVBoxLayout(this);
    // The top margin keeps the layout out of the header, which is not a widget but is drawn by
    // paintEvent.
    layout->setContentsMargins(0, kKopfHoehe, 0, 0);
    layout->setSpacing(0);

    auto *zeilenBox = new QVBoxLayout();
    zeilenBox->setContentsMargins(12, 0, 12, 0);
    zeilenBox->setSpacing(4);
    for (Bereich b : alleBereiche()) {
        // Owned by this widget as its parent; zeilen_ only keeps the pointers for the refresh.
        auto *zeile = new BereichZeile(b, this);
        // A click only announces the area. The highlight moves when setBereich is called with it.
        connect(zeile, &QAbstractButton::clicked, this, [this, b] { emit bereichGewaehlt(b); });
        zeilenBox->addWidget(zeile);
        zeilen_.append(zeile);
    }
    layout->addLayout(zeilenBox);
    layout->addStretch(1);
    // The stretch above pushes the switch and the account button to the bottom and can shrink to
    // nothing; these 12 remain as the smallest gap.
    layout->addSpacing(12);

    schalter_ = new NichtStoerenSchalter(this);
    // The new value is derived from the phone and not from the button, because Qt has already
    // flipped a checkable button's state by the time clicked is emitted. The refresh then sets the
    // button to what the phone reports.
    connect(schalter_, &QAbstractButton::clicked, this,
            [this] { softphone_.setNichtStoeren(!softphone_.isNichtStoeren()); });
    auto *schalterBox = new QVBoxLayout();
    schalterBox->setContentsMargins(12, 0, 12, 0);
    schalterBox->addWidget(schalter_);
    layout->addLayout(schalterBox);

    konto_ = new KontoKnopf(this);
    connect(konto_, &QAbstractButton::clicked, this, &Seitenleiste::kontoGeklickt);
    auto *kontoBox = new QVBoxLayout();
    kontoBox->setContentsMargins(12, 12, 12, 12);
    kontoBox->addWidget(konto_);
    layout->addLayout(kontoBox);

    const auto neu = [this] { aktualisieren(); };
    connect(&softphone_, &Softphone::callsChanged, this, neu);
    connect(&softphone_, &Softphone::registrationChanged, this, neu);
    connect(&softphone_, &Softphone::settingsChanged, this, neu);
    connect(&softphone_, &Softphone::nichtStoerenLokalChanged, this, neu);
    connect(&softphone_, &Softphone::changed, this, neu);
    ZelvanoAccount &account = softphone_.account();
    connect(&account, &ZelvanoAccount::sessionChanged, this, neu);
    connect(&account, &ZelvanoAccount::phaseChanged, this, neu);
    connect(&account, &ZelvanoAccount::statusChanged, this, neu);
    // The children have shown nothing yet, and no signal is certain to come soon, so the first
    // fill is done here.
    aktualisieren();
}

Seitenleiste::~Seitenleiste() = default;

// Does not emit bereichGewaehlt, so the owner can call it from its handler for that signal without
// starting a loop.
void Seitenleiste::setBereich(Bereich bereich)
{
    bereich_ = bereich;
    aktualisieren();
}

// Reads everything anew on each call and caches nothing. The time is part of the snapshot, so the
// status line and the delay until it expires are worked out from the same moment. Without an
// extension hatNebenstelle stays at its default and the number and name are not filled in.
SeitenleisteZustand Seitenleiste::zustand() const
{
    SeitenleisteZustand z;
    z.anzahlAnrufe = int(softphone_.calls().size());
    z.klingelt = softphone_.anrufe().ringingCall().has_value();
    z.vertretungAktiv = softphone_.vertretung().aktiveVertretung().has_value();
    z.nichtStoeren = softphone_.isNichtStoeren();
    z.praesenzBis = softphone_.praesenz().praesenz().bis;
    z.praesenzNebenstelle = softphone_.praesenz().nebenstelleId().has_value();
    z.jetzt = softphone_.clock().now();
    const ZelvanoAccount &account = softphone_.account();
    z.phase = account.phase();
    z.angemeldet = account.isSignedIn();
    z.email = account.email();
    if (const auto nebenstelle = account.nebenstelle()) {
        z.hatNebenstelle = true;
        z.nebenstelleNummer = nebenstelle->nebenstelle;
        z.nebenstelleAnzeigename = nebenstelle->anzeigename;
    }
    z.settings = softphone_.settings();
    z.registration = softphone_.registration();
    return z;
}

void Seitenleiste::aktualisieren()
{
    const SeitenleisteZustand z = zustand();
    for (BereichZeile *zeile : std::as_const(zeilen_)) {
        zeile->anzeigen(zeile->bereich() == bereich_, zubehoer(zeile->bereich(), z));
    }
    schalter_->anzeigen(z.nichtStoeren, nichtStoerenStatus(z));
    konto_->anzeigen(statusFarbe(z), kontoZeile(z), anmeldeHinweis(z), kontoSpinner(z));

    // An end time that passes changes the line (and the effective state) without any
    // other change to announce it.
    ablauf_.reset();
    if (const auto ablauf = nichtStoerenStatusAblauf(z)) {
        // An end 30 seconds ahead gives 30000; one that has already passed gives 0 instead of a
        // negative delay. The callback runs the whole refresh again, which also schedules the next
        // end time if there is one.
        const qint64 ms = std::max<qint64>(0, z.jetzt.msecsTo(*ablauf));
        ablauf_ = softphone_.clock().schedule(std::chrono::milliseconds(ms), [this] { aktualisieren(); });
    }
}

void Seitenleiste::kontoGeklickt()
{
    // Decides on a snapshot taken at the click, not on the one last displayed, so a sign-in state
    // that changed in between is respected.
    switch (kontoAktion(zustand())) {
    case KontoAktion::anmeldungZeigen: emit anmeldungGewuenscht(); break;
    case KontoAktion::einstellungenZeigen: emit bereichGewaehlt(Bereich::einstellungen); break;
    }
}

void Seitenleiste::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), farbe(Farbe::material, *this));

    // Header: the green phone circle and the two-line name.
    const QRectF kreis(20, 38 + 5, 30, 30);
    p.setPen(Qt::NoPen);
    p.setBrush(farbe(Farbe::gruen, *this));
    p.drawEllipse(kreis);
    zeichneSymbol(p, kreis, QStringLiteral("phone.fill"), 15, Qt::white);

    // The text starts at 20 + 30 + 10 = 60. Both lines are centred on the circle's middle at 58:
    // with heights of 22 and 17 the block starts at 38.5.
    const qreal x = kreis.right() + 10;
    const QFont name = schrift(17, QFont::Bold);
    const QFont unter = schrift(13, QFont::Medium);
    const qreal h1 = QFontMetricsF(name).height();
    const qreal h2 = QFontMetricsF(unter).height();
    const qreal top = kreis.center().y() - (h1 + h2) / 2;
    p.setFont(name);
    p.setPen(farbe(Farbe::primaer, *this));
    p.drawText(QRectF(x, top, width() - x - 20, h1), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Kavoro"));
    p.setFont(unter);
    p.setPen(farbe(Farbe::sekundaer, *this));
    p.drawText(QRectF(x, top + h1, width() - x - 20, h2), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Softphone"));
}

} // namespace kavoro
