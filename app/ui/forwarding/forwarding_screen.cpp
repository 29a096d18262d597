/*
 * Shows presence and substitution state and passes clicks on to the softphone and its managers.
 * The click handlers do not update the widgets themselves: change signals lead to neu(), which
 * reads the whole state again, runs it through the functions of forwarding_model and writes the
 * results into the widgets. Loading runs in a fixed order, substitutions first and the presence
 * once they are done. While a timed status is running, a scheduled call of neu() redraws the
 * screen just after it ends.
 */
#include "ui/forwarding/forwarding_screen.h"

#include "core/softphone.h"
#include "features/praesenz_manager.h"
#include "features/vertretung_manager.h"
#include "service/zelvano_account.h"
#include "ui/components/bereichskopf.h"
#include "ui/components/kapsel.h"
#include "ui/components/karte.h"
#include "ui/components/leerhinweis.h"
#include "ui/components/rundtaste_stil.h"
#include "ui/components/spinner.h"
#include "ui/forwarding/forwarding_model.h"
#include "ui/components/neu_laden_knopf.h"
#include "ui/theme/farbpalette.h"
#include "ui/theme/schrift.h"
#include "ui/theme/symbole.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <memory>

namespace kavoro {

namespace {

QColor statusFarbe(PraesenzStatus status)
{
    switch (status) {
    case PraesenzStatus::verfuegbar: return Farbpalette::gruen();
    case PraesenzStatus::beschaeftigt: return Farbpalette::orange();
    case PraesenzStatus::nichtErreichbar: return Farbpalette::lila();
    }
    return Farbpalette::gruen();
}

void setzeFarbe(QLabel &label, const QColor &farbe)
{
    // The palette is copied and only the text role replaced, so the label's other colours stay.
    // The colour is a fixed value and does not follow a change of appearance by itself.
    QPalette p = label.palette();
    p.setColor(QPalette::WindowText, farbe);
    label.setPalette(p);
}

// Runs `danach` once the substitution manager is no longer loading (at once when it is not).
// The connection lives with the presence manager, not with any screen.
void nachVertretungsLaden(Softphone &softphone, std::function<void()> danach)
{
    VertretungManager &vertretung = softphone.vertretung();
    if (!vertretung.laedt()) {
        danach();
        return;
    }
    // The lambda needs the handle of its own connection, which exists only once connect() has
    // returned. The shared pointer is captured empty and filled by the assignment.
    auto verbindung = std::make_shared<QMetaObject::Connection>();
    *verbindung = QObject::connect(&vertretung, &VertretungManager::laedtChanged, &softphone.praesenz(),
                                   [verbindung, &vertretung, danach] {
                                       // A change of the flag can also mean that loading has
                                       // begun, so keep waiting until it is really off.
                                       if (vertretung.laedt()) return;
                                       // Disconnected before the call, so that `danach` runs only
                                       // once even if it makes the signal fire again.
                                       QObject::disconnect(*verbindung);
                                       danach();
                                   });
}

// The error line: a warning symbol and the text, in orange.
class FehlerSymbol : public QWidget {
public:
    explicit FehlerSymbol(QWidget *parent) : QWidget(parent) { setFixedSize(14, 14); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The colour is read at each painting, so a repaint is enough after a change of
        // appearance, whereas the label beside it needs its palette set again.
        zeichneSymbol(painter, QStringLiteral("exclamationmark.triangle.fill"), QRectF(rect()), Farbpalette::orange());
    }
};

QLabel *ueberschrift(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(schrift(Textstil::headline));
    return label;
}

QLabel *erklaerungsText(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(schrift(Textstil::callout));
    label->setWordWrap(true);
    // Marks the label for the handler in the screen's constructor that recolours the secondary
    // labels when the appearance changes. Without the property the label would keep the colour of
    // the old appearance.
    label->setProperty("sekundaer", true);
    setzeFarbe(*label, Farbpalette::sekundaer());
    return label;
}

} // namespace

// ---- Statuskachel

Statuskachel::Statuskachel(PraesenzStatus status, QWidget *parent)
    : QAbstractButton(parent), status_(status), stil_(new RundtasteStil(*this))
{
    // The check mark state carries whether the tile is active. QAbstractButton also flips it on a
    // click; the next praesenzNeu() sets it from the effective status again.
    setCheckable(true);
    setText(statusTitel(status));
    setAccessibleName(statusTitel(status));
    setObjectName(QStringLiteral("kachel-") + rawValue(status));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(96);
    setCursor(Qt::PointingHandCursor);
}

void Statuskachel::setAktiv(bool aktiv)
{
    setChecked(aktiv);
    update();
}

void Statuskachel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) painter.setOpacity(0.45);
    const QRectF r = QRectF(rect());
    stil_->skaliere(painter, r.center());
    const QColor farbe = statusFarbe(status_);
    QPainterPath pfad;
    pfad.addRoundedRect(r, 14, 14);
    // The colours swap with the state: an active tile is filled with its status colour and has
    // white content, the others have the neutral fill and content in the status colour.
    painter.fillPath(pfad, stil_->abdunkeln(aktiv() ? farbe : Farbpalette::fuellung()));
    const QColor vorne = stil_->abdunkeln(aktiv() ? QColor(Qt::white) : farbe);

    const QFont font = schrift(15, QFont::DemiBold);
    const qreal textHoehe = QFontMetricsF(font).height();
    // Symbol (26), gap (10) and text are centred as one block. With a text height of 18 the block
    // is 54, so in a tile of 96 it starts at 21 and the text at 57. The 36 used for the text below
    // is 26 + 10 and has to change with them.
    const qreal block = 26 + 10 + textHoehe;
    const qreal oben = r.top() + (r.height() - block) / 2;
    zeichneSymbol(painter, statusSymbol(status_), QRectF(r.center().x() - 13, oben, 26, 26), vorne);
    painter.setFont(font);
    painter.setPen(vorne);
    painter.drawText(QRectF(r.left() + 4, oben + 36, r.width() - 8, textHoehe), Qt::AlignCenter, text());
    if (hasFocus()) {
        painter.setPen(QPen(Farbpalette::akzentVorne(), 2));
        painter.setBrush(Qt::NoBrush);
        // Moved in by half the pen width so the ring lies wholly inside the tile; the radius
        // shrinks by the same 1, from 14 to 13.
        painter.drawRoundedRect(r.adjusted(1, 1, -1, -1), 13, 13);
    }
}

// ---- VertretungZeile

namespace {

// Side margin, diameter of the symbol circle and side of the check mark. Measuring and painting of
// a row both use them, so the text column and the drawn parts stay in step.
constexpr qreal kRand = 14;
constexpr qreal kKreis = 40;
constexpr qreal kMarke = 22;

QFont titelSchrift()
{
    return schrift(16, QFont::DemiBold);
}

} // namespace

VertretungZeile::VertretungZeile(QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setObjectName(QStringLiteral("vertretungZeile"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setCursor(Qt::PointingHandCursor);
}

void VertretungZeile::setAnsicht(const VertretungZeileAnsicht &ansicht)
{
    // Rows are reused for other flows, so every value the row shows is set here and nothing may be
    // left from the previous one.
    id_ = ansicht.id;
    keineVertretung_ = ansicht.keineVertretung();
    setText(ansicht.titel);
    setAccessibleName(ansicht.titel);
    setAccessibleDescription(ansicht.untertitel);
    untertitel_ = ansicht.untertitel;
    deckkraft_ = ansicht.deckkraft;
    setChecked(ansicht.aktiv);
    // The active row is disabled as well. That is why paintEvent() dims by deckkraft_ and not by
    // isEnabled(): the row in use would otherwise look switched off.
    setEnabled(ansicht.anklickbar);
    // A new subtitle can take one line instead of two, so the layout has to ask for the height
    // again.
    updateGeometry();
    update();
}

QRectF VertretungZeile::untertitelRechteck(qreal breite) const
{
    // The text column lies between the circle and the check mark, each with a gap of 14. For a
    // width of 360 it runs from 68 to 310, so it is 242 wide. Only left, width and height of the
    // result count; the caller chooses the vertical position.
    const qreal links = kRand + kKreis + 14;
    const qreal rechts = breite - kRand - kMarke - 14;
    const QFontMetricsF fm(schrift(Textstil::callout));
    // The lower bound of 10 keeps the column positive in a very narrow row. Wrapped text can come
    // out taller than the rectangle passed in, so the height is cut to two lines afterwards.
    const QRectF zwei = fm.boundingRect(QRectF(0, 0, std::max<qreal>(10, rechts - links), 2 * fm.lineSpacing()),
                                        Qt::TextWordWrap, untertitel_);
    return QRectF(links, 0, std::max<qreal>(10, rechts - links), std::min(zwei.height(), 2 * fm.lineSpacing()));
}

int VertretungZeile::heightForWidth(int width) const
{
    // Title, gap of 2 and subtitle, which counts as at least one line so that a row with an empty
    // subtitle is no lower than one with a short one. With a title of 20 and two subtitle lines of
    // 18 each the text is 58 and the row 86; with one line it is 40 and the row 68.
    const qreal text = QFontMetricsF(titelSchrift()).height() + 2 +
                       std::max(QFontMetricsF(schrift(Textstil::callout)).height(), untertitelRechteck(width).height());
    return int(std::ceil(2 * kRand + std::max(kKreis, text)));
}

QSize VertretungZeile::sizeHint() const
{
    // The height is worked out for the real width once that exceeds 360, because a subtitle that
    // wraps at 360 may fit on one line in a wider row.
    return QSize(360, heightForWidth(std::max(width(), 360)));
}

void VertretungZeile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(deckkraft_);
    const QColor farbe = keineVertretung_ ? Farbpalette::gruen() : Farbpalette::orange();
    const QString symbol = keineVertretung_ ? QStringLiteral("phone.fill") : QStringLiteral("sparkles");
    const bool aktiv = isChecked();
    const QRectF r = QRectF(rect());

    QPainterPath pfad;
    pfad.addRoundedRect(r, 14, 14);
    painter.fillPath(pfad, aktiv ? Farbpalette::mitDeckkraft(farbe, 0.10) : Farbpalette::fuellung());
    if (aktiv) {
        painter.setPen(QPen(Farbpalette::mitDeckkraft(farbe, 0.60), 1.5));
        painter.setBrush(Qt::NoBrush);
        // Half of the 1.5 pen is 0.75, so the border stays inside the row, and the radius is
        // reduced by the same amount.
        painter.drawRoundedRect(r.adjusted(0.75, 0.75, -0.75, -0.75), 13.25, 13.25);
    }
    if (hasFocus()) {
        painter.setPen(QPen(Farbpalette::akzentVorne(), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(r.adjusted(1, 1, -1, -1), 13, 13);
    }

    const QRectF kreis(kRand, r.center().y() - kKreis / 2, kKreis, kKreis);
    painter.setPen(Qt::NoPen);
    painter.setBrush(aktiv ? farbe : Farbpalette::mitDeckkraft(farbe, 0.15));
    painter.drawEllipse(kreis);
    zeichneSymbol(painter, symbol, kreis.center(), 18, aktiv ? QColor(Qt::white) : farbe);

    const QRectF unter = untertitelRechteck(r.width());
    const QFontMetricsF titelFm(titelSchrift());
    // The same sum as in heightForWidth(). If the two differ, the text block no longer fits the
    // height the layout gave the row.
    const qreal block =
        titelFm.height() + 2 + std::max(QFontMetricsF(schrift(Textstil::callout)).height(), unter.height());
    const qreal oben = r.center().y() - block / 2;
    painter.setFont(titelSchrift());
    painter.setPen(Farbpalette::primaer());
    // The title stays on one line and is shortened with an ellipsis, while the subtitle below
    // wraps within its two lines.
    painter.drawText(QRectF(unter.left(), oben, unter.width(), titelFm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     titelFm.elidedText(text(), Qt::ElideRight, unter.width()));
    painter.setFont(schrift(Textstil::callout));
    painter.setPen(Farbpalette::sekundaer());
    painter.drawText(QRectF(unter.left(), oben + titelFm.height() + 2, unter.width(), unter.height()),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, untertitel_);

    // In a row 360 wide the mark covers 324 to 346, which leaves the gap of 14 to the text column
    // that ends at 310.
    const QRectF marke(r.right() - kRand - kMarke, r.center().y() - kMarke / 2, kMarke, kMarke);
    if (aktiv)
        zeichneSymbol(painter, QStringLiteral("checkmark.circle.fill"), marke, farbe);
    else
        zeichneSymbol(painter, QStringLiteral("circle"), marke,
                      Farbpalette::mitDeckkraft(Farbpalette::sekundaer(), 0.5));
}

// ---- ForwardingScreen

ForwardingScreen::ForwardingScreen(Softphone &softphone, QWidget *parent) : QWidget(parent), softphone_(softphone)
{
    setObjectName(QStringLiteral("rufweiterleitung"));
    setAccessibleName(QStringLiteral("Rufweiterleitung"));
    const QMargins schatten = Karte::schattenRand();

    auto *rahmen = new QVBoxLayout(this);
    // The cards bring their shadow margin with them, so it is taken off the distance of 20. The
    // header and the error line are not cards and get it back as an indent: with a shadow of 8 on
    // the left, 12 + 8 puts the header at 20 again. The lower bound of 0 avoids a negative margin
    // for a larger shadow.
    rahmen->setContentsMargins(20 - schatten.left(), 20, 20 - schatten.right(), std::max(0, 20 - schatten.bottom()));
    rahmen->setSpacing(20 - schatten.top());

    neuLaden_ = new NeuLadenKnopf(QStringLiteral("Stand aus Zelvano neu laden"));
    neuLaden_->setObjectName(QStringLiteral("aktualisierenKnopf"));
    kopf_ = new Bereichskopf(QStringLiteral("Rufweiterleitung"), QString(), neuLaden_, this);
    kopf_->setObjectName(QStringLiteral("kopf"));
    auto *kopfZeile = new QHBoxLayout;
    kopfZeile->setContentsMargins(schatten.left(), 0, schatten.right(), 0);
    kopfZeile->addWidget(kopf_);
    rahmen->addLayout(kopfZeile);

    // The order of the pages matters: neu() selects them by index, 0 for the hint card and 1 for
    // the scrolling content.
    stapel_ = new QStackedLayout;
    rahmen->addLayout(stapel_, 1);

    auto *hinweisKarte = new Karte(20, this);
    hinweisKarte->setObjectName(QStringLiteral("hinweisKarte"));
    auto *hinweis = new Leerhinweis(
        QStringLiteral("arrow.triangle.branch"), QStringLiteral("Nur mit Zelvano-Nebenstelle"),
        QStringLiteral(
            "Rufweiterleitung und Erreichbarkeit werden in Zelvano gesteuert. Melde dich in den Einstellungen an."),
        hinweisKarte);
    hinweisKarte->setInhalt(hinweis);
    hinweisKarte_ = hinweisKarte;
    stapel_->addWidget(hinweisKarte_);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("inhalt"));
    // Not a stop of its own for Tab, where it would show no focus: the controls inside are,
    // and the area scrolls to each of them.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    // Has to exist before the three functions that build the content run, because they use it as
    // the parent of what they create.
    inhalt_ = new QWidget;
    inhalt_->setAutoFillBackground(false);
    auto *spalte = new QVBoxLayout(inhalt_);
    spalte->setContentsMargins(0, 0, 0, 0);
    // The bottom shadow of one card and the top shadow of the next already make up part of the gap
    // of 20.
    spalte->setSpacing(std::max(0, 20 - schatten.top() - schatten.bottom()));

    spalte->addWidget(bauePraesenzKarte());
    spalte->addWidget(baueVertretungKarte());
    spalte->addWidget(baueFehlerZeile(schatten));
    spalte->addStretch(1);

    scroll->setWidget(inhalt_);
    stapel_->addWidget(scroll);

    connect(neuLaden_, &QAbstractButton::clicked, this, [this] { ladeNeu(softphone_); });
    // All four sources lead to the same slot. It reads the complete state each time, so it does
    // not matter which signal comes first or whether several report the same change.
    connect(&softphone_, &Softphone::changed, this, &ForwardingScreen::neu);
    connect(&softphone_.praesenz(), &PraesenzManager::changed, this, &ForwardingScreen::neu);
    connect(&softphone_.vertretung(), &VertretungManager::changed, this, &ForwardingScreen::neu);
    connect(&softphone_.account(), &ZelvanoAccount::statusChanged, this, &ForwardingScreen::neu);
    // Label palettes hold plain colour values, so each marked label and the error text must be
    // given the colour of the new appearance.
    connect(&Farbpalette::instance(), &Farbpalette::geaendert, this, [this] {
        for (QLabel *label : findChildren<QLabel *>())
            if (label->property("sekundaer").toBool()) setzeFarbe(*label, Farbpalette::sekundaer());
        setzeFarbe(*fehlerText_, Farbpalette::orange());
    });
    // Last, because it writes to widgets created above; it fills the screen before the first
    // signal arrives.
    neu();
}

// The presence card: its title with the end of a timed status, the status tiles and what the
// chosen status means.
QWidget *ForwardingScreen::bauePraesenzKarte()
{
    auto *praesenzKarte = new Karte(20, inhalt_);
    praesenzKarte->setObjectName(QStringLiteral("praesenzKarte"));
    auto *praesenz = new QVBoxLayout;
    praesenz->setSpacing(14);
    auto *praesenzKopf = new QHBoxLayout;
    praesenzKopf->addWidget(ueberschrift(QStringLiteral("Erreichbarkeit"), praesenzKarte));
    praesenzKopf->addStretch(1);
    endeKapsel_ = new Kapsel(QString(), Farbpalette::orange(), QStringLiteral("clock"), praesenzKarte);
    endeKapsel_->setObjectName(QStringLiteral("endeKapsel"));
    // Stays hidden until praesenzNeu() finds an end time to show.
    endeKapsel_->hide();
    praesenzKopf->addWidget(endeKapsel_);
    praesenz->addLayout(praesenzKopf);
    auto *kachelReihe = new QHBoxLayout;
    kachelReihe->setSpacing(12);
    for (PraesenzStatus status : allePraesenzStatus()) {
        auto *kachel = new Statuskachel(status, praesenzKarte);
        // The list lets praesenzNeu() reach the tiles; each one is matched by its status, not by
        // its position.
        kacheln_.append(kachel);
        kachelReihe->addWidget(kachel, 1);
        connect(kachel, &QAbstractButton::clicked, this, [this, status] { kachelGeklickt(status); });
    }
    praesenz->addLayout(kachelReihe);
    erklaerung_ = erklaerungsText(QString(), praesenzKarte);
    erklaerung_->setObjectName(QStringLiteral("erklaerung"));
    praesenz->addWidget(erklaerung_);
    praesenzKarte->inhaltLayout()->addLayout(praesenz);
    return praesenzKarte;
}

// The substitution card: its title with the spinner while it switches, what a substitution
// does, and the agents' rows or the hint for none.
QWidget *ForwardingScreen::baueVertretungKarte()
{
    auto *vertretungKarte = new Karte(20, inhalt_);
    vertretungKarte->setObjectName(QStringLiteral("vertretungKarte"));
    auto *vertretung = new QVBoxLayout;
    vertretung->setSpacing(14);
    auto *vertretungKopf = new QHBoxLayout;
    vertretungKopf->addWidget(ueberschrift(QStringLiteral("Vertretung durch KI-Agent"), vertretungKarte));
    vertretungKopf->addStretch(1);
    schaltetSpinner_ = new Spinner(16, vertretungKarte);
    schaltetSpinner_->setObjectName(QStringLiteral("schaltetSpinner"));
    schaltetSpinner_->setAccessibleName(QStringLiteral("Wird umgeschaltet"));
    schaltetSpinner_->hide();
    vertretungKopf->addWidget(schaltetSpinner_);
    vertretung->addLayout(vertretungKopf);
    vertretung->addWidget(erklaerungsText(
        QStringLiteral("Waehrend eine Vertretung aktiv ist, nimmt der gewaehlte Agent alle Anrufe an, die sonst an "
                       "dieser Nebenstelle klingeln."),
        vertretungKarte));
    // Created without a title; vertretungNeu() sets title and text whenever there are no rows to
    // show.
    vertretungLeer_ = new Leerhinweis(QStringLiteral("sparkles"), QString(), std::nullopt, vertretungKarte);
    vertretungLeer_->setObjectName(QStringLiteral("vertretungHinweis"));
    // The fixed height keeps the card from jumping when the short loading hint gives way to the
    // longer one.
    vertretungLeer_->setFixedHeight(140);
    vertretung->addWidget(vertretungLeer_);
    // Holds the rows. Either this box or the hint above is visible, never both.
    zeilenBox_ = new QWidget(vertretungKarte);
    zeilenLayout_ = new QVBoxLayout(zeilenBox_);
    zeilenLayout_->setContentsMargins(0, 0, 0, 0);
    zeilenLayout_->setSpacing(8);
    vertretung->addWidget(zeilenBox_);
    vertretungKarte->inhaltLayout()->addLayout(vertretung);
    return vertretungKarte;
}

// The line under the cards that tells why loading or switching failed; hidden without error.
QWidget *ForwardingScreen::baueFehlerZeile(const QMargins &schatten)
{
    fehlerZeile_ = new QWidget(inhalt_);
    fehlerZeile_->setObjectName(QStringLiteral("fehlerZeile"));
    auto *fehler = new QHBoxLayout(fehlerZeile_);
    fehler->setContentsMargins(schatten.left(), 0, schatten.right(), 0);
    fehler->setSpacing(6);
    // Aligned to the top so the symbol stays beside the first line when a long error wraps.
    fehler->addWidget(new FehlerSymbol(fehlerZeile_), 0, Qt::AlignTop);
    fehlerText_ = new QLabel(fehlerZeile_);
    fehlerText_->setObjectName(QStringLiteral("fehlerText"));
    fehlerText_->setFont(schrift(Textstil::callout));
    fehlerText_->setWordWrap(true);
    setzeFarbe(*fehlerText_, Farbpalette::orange());
    fehler->addWidget(fehlerText_, 1);
    fehlerZeile_->hide();
    return fehlerZeile_;
}

ForwardingScreen::~ForwardingScreen() = default;

void ForwardingScreen::ladeNieGeladene(Softphone &softphone)
{
    // Only what has no time of a last update is loaded, so showing the screen again does not fetch
    // known data anew.
    if (!softphone.vertretung().aktualisiertAm()) softphone.vertretung().load();
    PraesenzManager *praesenz = &softphone.praesenz();
    // The presence is checked inside the callback, after the wait, so a load that has finished in
    // the meantime is not repeated. Only the manager is captured and not the screen, so the wait
    // may outlast the screen.
    nachVertretungsLaden(softphone, [praesenz] {
        if (!praesenz->aktualisiertAm()) praesenz->load();
    });
}

void ForwardingScreen::ladeNeu(Softphone &softphone)
{
    // Started before nachVertretungsLaden() looks at the loading flag. If the substitutions are
    // not loading after this call, the presence load follows at once.
    softphone.vertretung().load();
    PraesenzManager *praesenz = &softphone.praesenz();
    nachVertretungsLaden(softphone, [praesenz] { praesenz->load(); });
}

void ForwardingScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A spontaneous show event comes from the window system, for instance when a minimised window
    // returns. Only a show made by the application starts the loading.
    if (!event->spontaneous()) ladeNieGeladene(softphone_);
}

void ForwardingScreen::neu()
{
    // The subtitle takes the extension from the account, while the choice of page and the reload
    // button go by the id the substitution manager knows.
    const auto nebenstelle = softphone_.account().nebenstelle();
    kopf_->setUntertitel(
        weiterleitungUntertitel(nebenstelle ? std::optional<QString>(nebenstelle->nebenstelle) : std::nullopt,
                                nebenstelle ? nebenstelle->anzeigename : std::nullopt));
    const VertretungManager &vertretung = softphone_.vertretung();
    const PraesenzManager &praesenz = softphone_.praesenz();
    // Filled by position: the values must follow the field order of WeiterleitungStand. The flags
    // share one type and so do the errors, so a swapped pair would still compile.
    const WeiterleitungStand stand{vertretung.nebenstelleId().has_value(), vertretung.laedt(), praesenz.laedt(),
                                   vertretung.fehler(), praesenz.fehler()};
    neuLaden_->setEnabled(neuLadenAktiv(stand));
    neuLaden_->setDreht(neuLadenDreht(stand));
    stapel_->setCurrentIndex(stand.nebenstelleBekannt ? 1 : 0);

    const auto fehler = fehlerZeile(stand);
    fehlerText_->setText(fehler.value_or(QString()));
    fehlerZeile_->setVisible(fehler.has_value());
    praesenzNeu();
    vertretungNeu();
}

void ForwardingScreen::praesenzNeu()
{
    const PraesenzManager &manager = softphone_.praesenz();
    // The time is read once, so tiles, explanation, capsule and the next redraw all judge the end
    // time by the same instant.
    const QDateTime jetzt = softphone_.clock().now();
    const Praesenz &praesenz = manager.praesenz();
    const PraesenzStatus effektiv = effektiverStatus(praesenz, jetzt);
    for (Statuskachel *kachel : kacheln_) {
        // Compared with the effective status, not the stored one: after the end time has passed,
        // the tile for available is the active one.
        kachel->setAktiv(kachel->status() == effektiv);
        // No tile can be clicked while the presence is loading.
        kachel->setEnabled(!manager.laedt());
    }
    erklaerung_->setText(statusErklaerung(effektiv));
    const auto kapsel = endeKapselText(praesenz, jetzt);
    endeKapsel_->setText(kapsel.value_or(QString()));
    endeKapsel_->setVisible(kapsel.has_value());

    // A shown end time that passes changes the tiles and hides the capsule: redraw then.
    endeNeuzeichnung_.reset();
    if (const auto wann = naechsteNeuzeichnung(praesenz, jetzt)) {
        // One millisecond past the end, because the end counts as passed only when it lies
        // strictly before the current time. An end 5000 ms ahead gives 5001; a redraw at exactly
        // 5000 would still find the status running.
        const qint64 ms = std::max<qint64>(0, jetzt.msecsTo(*wann)) + 1;
        // The handle is kept in the member and replaced on each run, so a changed end time is
        // followed by its own redraw.
        endeNeuzeichnung_ = softphone_.clock().schedule(std::chrono::milliseconds(ms), [this] { neu(); });
    }
}

void ForwardingScreen::vertretungNeu()
{
    const VertretungManager &manager = softphone_.vertretung();
    schaltetSpinner_->setVisible(manager.schaltet());
    // Filled by position as well, in the field order of VertretungStand.
    const QList<VertretungZeileAnsicht> ansicht = vertretungZeilen(
        VertretungStand{manager.vertretungen(), manager.aktiveVertretungId(), manager.laedt(), manager.schaltet()});
    if (ansicht.isEmpty()) {
        const VertretungLeerhinweis hinweis = vertretungLeerhinweis(manager.laedt());
        vertretungLeer_->setTitel(hinweis.titel);
        vertretungLeer_->setText(hinweis.text.isEmpty() ? std::nullopt : std::optional<QString>(hinweis.text));
    }
    vertretungLeer_->setVisible(ansicht.isEmpty());
    zeilenBox_->setVisible(!ansicht.isEmpty());

    // Existing rows are kept and only the difference in number is added or removed. Rebuilding
    // them all on each change would lose the keyboard focus and delete a row whose click is still
    // being handled.
    while (zeilen_.size() < ansicht.size()) {
        auto *zeile = new VertretungZeile(zeilenBox_);
        zeilenLayout_->addWidget(zeile);
        // The id is read at the time of the click, not captured, because the same row may show
        // another flow by then.
        connect(zeile, &QAbstractButton::clicked, this, [this, zeile] { zeileGeklickt(zeile->vertretungId()); });
        zeilen_.append(zeile);
    }
    while (zeilen_.size() > ansicht.size()) {
        VertretungZeile *zeile = zeilen_.takeLast();
        // Hidden first, since a widget without a parent would otherwise count as a window of its
        // own. Taking the parent away removes the row from the layout at once, while deleteLater()
        // puts off the deletion: this can run from within the row's own click.
        zeile->hide();
        zeile->setParent(nullptr);
        zeile->deleteLater();
    }
    // Both lists have the same length from here on, so row and view share an index.
    for (qsizetype i = 0; i < ansicht.size(); ++i) {
        zeilen_.at(i)->setAnsicht(ansicht.at(i));
        // The object name follows the content and not the position, so a row that now shows
        // another flow is renamed.
        zeilen_.at(i)->setObjectName(ansicht.at(i).keineVertretung()
                                         ? QStringLiteral("keineVertretung")
                                         : QStringLiteral("vertretung-") + ansicht.at(i).id);
        zeilen_.at(i)->show();
    }
}

void ForwardingScreen::kachelGeklickt(PraesenzStatus status)
{
    // The tiles are not touched here; they follow when the resulting change reaches praesenzNeu().
    switch (kachelAktion(status, softphone_.nichtStoerenLokal())) {
    case KachelAktion::nichtStoerenAus: softphone_.setNichtStoeren(false); break;
    case KachelAktion::praesenzSetzen: softphone_.praesenz().setPraesenz(status, std::nullopt, std::nullopt); break;
    }
}

void ForwardingScreen::zeileGeklickt(const QString &id)
{
    VertretungManager &manager = softphone_.vertretung();
    // An empty id belongs to the row "Keine Vertretung", so the click ends the current
    // substitution.
    if (id.isEmpty()) {
        manager.removeVertretung();
        return;
    }
    // The flow as the row showed it.
    for (const Vertretung &v : manager.vertretungen()) {
        // The id is looked up in the present list; if the flow is gone, the click does nothing.
        // Returning right after the call means the loop does not go on over a list that the
        // activation may have changed.
        if (v.id == id) {
            manager.activateVertretung(v);
            return;
        }
    }
}

} // namespace kavoro
