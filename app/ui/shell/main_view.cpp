#include "ui/shell/main_view.h"

#include "core/anrufe.h"
#include "core/softphone.h"
#include "features/kontaktbuch.h"
#include "service/zelvano_account.h"
#include "ui/components/vorzeichnen.h"
#include "ui/phonebook/phone_book_screen.h"
#include "ui/shell/area_pages.h"
#include "ui/shell/log_view.h"
#include "ui/shell/main_view_model.h"
#include "ui/shell/menu_requests.h"
#include "ui/shell/shellstil.h"
#include "ui/shell/seitenleiste.h"
#include "ui/signin/sign_in_screen.h"
#include "ui/theme/schrift.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace kavoro {

// ---- sign-in sheet

SignInSheet::SignInSheet(Softphone &softphone, MenuRequests &menu, QWidget *parent)
    : QDialog(parent), softphone_(softphone)
{
    setObjectName(QStringLiteral("anmeldung-dialog"));
    setWindowTitle(QStringLiteral("Bei Zelvano anmelden"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    page_ = createSignInPage(false, softphone, menu, this);
    layout->addWidget(page_);
    // The screen closes its sheet once the sign-in has produced complete SIP settings.
    if (auto *screen = qobject_cast<SignInScreen *>(page_))
        connect(screen, &SignInScreen::schliessenAngefragt, this, &QDialog::accept);
    // The sheet opens at its ideal size, so that the form and its button show without
    // scrolling; the screen's minimum stays the limit below which it scrolls.
    resize(idealeGroesse);
}

void SignInSheet::reject()
{
    // While a sign-in, a pairing or provisioning runs, Escape and the close button do nothing.
    if (istBeschaeftigt(softphone_.account().phase().kind())) return;
    if (auto *screen = qobject_cast<SignInScreen *>(page_); screen && !screen->kannSchliessen()) return;
    QDialog::reject();
}

// ---- main view

MainView::MainView(Softphone &softphone, MenuRequests &menu, QWidget *parent, Aufbau aufbau)
    : QWidget(parent), softphone_(softphone), menu_(menu), seiteAufgeschoben_(aufbau == Aufbau::seiteSpaeter)
{
    setObjectName(QStringLiteral("main-view"));
    setMinimumSize(minBreite, minHoehe);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    faces_ = new QStackedLayout(this);

    // Each face goes into the stack while it is still empty: the stack shows the first one it
    // gets, and showing lays it out, which for a full face measures every text in it. Laid
    // out with the window instead, that work falls where the window chooses.
    splitFace_ = new QWidget(this);
    splitFace_->setObjectName(QStringLiteral("arbeitsflaeche"));
    faces_->addWidget(splitFace_);
    auto *split = new QHBoxLayout(splitFace_);
    split->setContentsMargins(0, 0, 0, 0);
    split->setSpacing(0);
    seitenleiste_ = new Seitenleiste(softphone_, splitFace_);
    split->addWidget(seitenleiste_);
    auto *trenner = new QFrame(splitFace_);
    trenner->setFrameShape(QFrame::VLine);
    trenner->setFrameShadow(QFrame::Plain);
    trenner->setForegroundRole(QPalette::Mid);
    trenner->setFixedWidth(1);
    split->addWidget(trenner);
    detail_ = new QWidget(splitFace_);
    detail_->setObjectName(QStringLiteral("bereich"));
    auto *detailLayout = new QVBoxLayout(detail_);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    split->addWidget(detail_, 1);

    lockFace_ = new QWidget(this);
    lockFace_->setObjectName(QStringLiteral("sperre"));
    auto *lockLayout = new QVBoxLayout(lockFace_);
    lockLayout->setContentsMargins(0, 0, 0, 0);
    faces_->addWidget(lockFace_);

    connect(seitenleiste_, &Seitenleiste::bereichGewaehlt, this, &MainView::setBereich);
    connect(&softphone_.kontakte(), &Kontaktbuch::kontakteChanged, this, &MainView::bereiteTelefonbuchVor);
    connect(seitenleiste_, &Seitenleiste::anmeldungGewuenscht, this, [this] { setShowLogin(true); });

    ZelvanoAccount &account = softphone_.account();
    connect(&account, &ZelvanoAccount::sessionChanged, this, &MainView::updateFace);
    connect(&account, &ZelvanoAccount::phaseChanged, this, &MainView::updateFace);
    connect(&softphone_, &Softphone::settingsChanged, this, &MainView::updateFace);
    connect(&softphone_, &Softphone::callbackNumberChanged, this, &MainView::handleCallbackNumber);
    connect(&softphone_, &Softphone::callsChanged, this, &MainView::handleCallsChange);
    connect(&menu_, &MenuRequests::anfrageChanged, this, &MainView::handleMenuRequest);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) softphone_.appDidBecomeActive();
    });

    // Behind the sign-in screen the area is built after the first frame (paintEvent), so that
    // the screen a person sees first comes sooner.
    if (!needsSignIn() && !seiteAufgeschoben_) buildAreaPage();
    updateFace();
    // What is already there when the window is built: a call-back number, a ringing call,
    // and a request made before the window existed (it is carried out, not dropped).
    handleCallbackNumber();
    handleCallsChange();
    handleMenuRequest();
}

MainView::~MainView()
{
    delete telefonbuchVorab_.data();
}

bool MainView::needsSignIn() const
{
    const ZelvanoAccount &account = softphone_.account();
    return kavoro::needsSignIn(
        MainViewZustand{account.isSignedIn(), account.phase().kind(), softphone_.settings().isComplete()});
}

MainView *MainView::of(QWidget *widget)
{
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *view = qobject_cast<MainView *>(w)) return view;
    }
    return nullptr;
}

void MainView::seiteAufbauen()
{
    if (!seiteAufgeschoben_) return;
    seiteAufgeschoben_ = false;
    updateFace();
}

void MainView::updateFace()
{
    if (needsSignIn()) {
        if (!lockPage_ && !seiteAufgeschoben_) {
            lockPage_ = createSignInPage(true, softphone_, menu_, lockFace_);
            // The lock screen keeps its narrow form in the middle of the window.
            static_cast<QVBoxLayout *>(lockFace_->layout())->addWidget(lockPage_, 1, Qt::AlignHCenter);
        }
        faces_->setCurrentWidget(lockFace_);
    } else {
        // The sign-in ends inside the work that brings the device's settings (stored, handed
        // to the engine, registered); on screen, the working face then comes in a turn of its
        // own, its layout and paint apart from that work.
        if (faces_->currentWidget() == lockFace_ && window()->isVisible()) {
            if (wechselBestellt_) return;
            wechselBestellt_ = true;
            imNaechstenDurchlauf(this, [this] {
                wechselBestellt_ = false;
                if (!needsSignIn()) zeigeArbeitsflaeche();
            });
            return;
        }
        zeigeArbeitsflaeche();
    }
}

void MainView::zeigeArbeitsflaeche()
{
    if (!areaPage_ && !seiteAufgeschoben_) buildAreaPage();
    faces_->setCurrentWidget(splitFace_);
    // The lock screen starts afresh the next time it is needed. The sign-in that ends it
    // may still be running inside one of its handlers: it goes once they have returned.
    if (lockPage_) retire(lockPage_.data());
    lockPage_.clear();
}

void MainView::paintEvent(QPaintEvent *event)
{
    // A paint ahead of the window's first frame (the window still hidden) does not count.
    if (!areaPage_ && !arbeitsflaecheBestellt_ && window()->isVisible()) {
        arbeitsflaecheBestellt_ = true;
        QTimer::singleShot(300, this, &MainView::bereiteArbeitsflaecheVor);
    }
    bereiteTelefonbuchVor();
    QWidget::paintEvent(event);
}

void MainView::bereiteTelefonbuchVor()
{
    if (telefonbuchVorbereitet_ || !window()->isVisible() || faces_->currentWidget() != splitFace_ ||
        softphone_.kontakte().kontakte().isEmpty())
        return;
    telefonbuchVorbereitet_ = true;
    // Shown, the phone book has done all of this itself.
    if (bereich_ == Bereich::telefonbuch) return;
    // The phone book's first opening would otherwise load the fonts of its rows and headings
    // and draw the first rows' avatars, each slow the first time, in the opening's own turn.
    // A screen of its own, never shown and never part of the window: nothing can find or
    // reach it, and the area's page stays the only one.
    imNaechstenDurchlauf(this, [this] {
        auto *seite = new PhoneBookScreen(softphone_);
        telefonbuchVorab_ = seite;
        seite->vorabZeichnen(detail_->size(), [seite] { seite->deleteLater(); });
    });
}

void MainView::bereiteArbeitsflaecheVor()
{
    if (!areaPage_) buildAreaPage();
    if (faces_->currentWidget() == splitFace_) return;
    // Painted once while the sign-in screen stands, a piece per turn, so that the sign-in's
    // change to the working face is an ordinary paint.
    zeichneVorab(splitFace_, lockFace_->size(), stuecke(splitFace_));
}

QList<QPointer<QWidget>> MainView::stuecke(const QWidget *face) const
{
    QList<QPointer<QWidget>> teile;
    const auto kinder = [&teile](const QWidget *w) {
        if (!w) return;
        for (QWidget *kind : w->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) teile << kind;
    };
    if (face == splitFace_) {
        teile << seitenleiste_;
        kinder(areaPage_);
    } else {
        kinder(lockPage_);
    }
    return teile;
}

QList<QFont> MainView::ersteSchriften() const
{
    QList<QFont> schriften{schrift(Textstil::body), schrift(Textstil::headline), schrift(Textstil::callout),
                           schrift(Textstil::footnote)};
    // The phone page's number field and readiness line, and its small print.
    if (!needsSignIn()) schriften << schrift(34) << schrift(22, QFont::DemiBold) << schrift(Textstil::caption);
    return schriften;
}

QList<QPointer<QWidget>> MainView::vorabZuZeichnen() const
{
    return stuecke(faces_->currentWidget());
}

void MainView::setBereich(Bereich bereich)
{
    if (bereich_ == bereich) return;
    bereich_ = bereich;
    seitenleiste_->setBereich(bereich);
    buildAreaPage();
    emit bereichChanged();
}

void MainView::buildAreaPage()
{
    // Switching away and back starts the area's screen afresh. The switch often comes from
    // inside the old page (a call-back clicked in its list, a menu it opened): it goes once
    // that handler has returned.
    if (areaPage_) retire(areaPage_.data());
    areaPage_ = createAreaPage(bereich_, softphone_, menu_, detail_);
    detail_->layout()->addWidget(areaPage_);
    seitenleiste_->setBereich(bereich_);
}

void MainView::retire(QWidget *page)
{
    // Out of the layout and out of sight at once, so that nothing of it can be found or
    // clicked any more; deleted when control is back in the event loop.
    page->hide();
    if (QWidget *parent = page->parentWidget(); parent && parent->layout()) parent->layout()->removeWidget(page);
    page->setParent(nullptr);
    page->deleteLater();
}

void MainView::setShowLogin(bool show)
{
    if (showLogin_ == show) return;
    showLogin_ = show;
    if (show) {
        signInSheet_ = new SignInSheet(softphone_, menu_, window());
        signInSheet_->setAttribute(Qt::WA_DeleteOnClose);
        signInSheet_->setWindowModality(Qt::WindowModal);
        connect(signInSheet_, &QDialog::finished, this, [this] {
            // Closed by the user or by the screen: only the flag is left to clear.
            signInSheet_.clear();
            setShowLogin(false);
        });
        signInSheet_->open();
    } else if (signInSheet_) {
        SignInSheet *sheet = signInSheet_;
        signInSheet_.clear();
        sheet->done(QDialog::Rejected);
    }
    emit showLoginChanged();
}

void MainView::setShowLog(bool show)
{
    if (showLog_ == show) return;
    showLog_ = show;
    if (show) {
        logSheet_ = new LogView(softphone_, window());
        logSheet_->setAttribute(Qt::WA_DeleteOnClose);
        logSheet_->setWindowModality(Qt::WindowModal);
        connect(logSheet_, &QDialog::finished, this, [this] {
            logSheet_.clear();
            setShowLog(false);
        });
        logSheet_->open();
    } else if (logSheet_) {
        LogView *sheet = logSheet_;
        logSheet_.clear();
        sheet->done(QDialog::Rejected);
    }
    emit showLogChanged();
}

void MainView::setWaehlfeld(const QString &text)
{
    if (waehlfeld_ == text) return;
    waehlfeld_ = text;
    emit waehlfeldChanged();
}

void MainView::dial(const QString &number)
{
    setWaehlfeld(number);
    setBereich(Bereich::telefon);
    if (softphone_.registration() == RegistrationState::registered() && softphone_.anrufe().canPlaceCall()) {
        softphone_.anrufe().dial(number);
        setWaehlfeld(QString());
    }
}

void MainView::handleMenuRequest()
{
    const auto anfrage = menu_.anfrage();
    if (!anfrage) return;
    switch (anfrage->art) {
    case MenuRequests::Anfrage::Art::bereich: setBereich(anfrage->ziel); break;
    case MenuRequests::Anfrage::Art::log: setShowLog(true); break;
    case MenuRequests::Anfrage::Art::login:
        // The full-window sign-in screen is already there.
        if (!needsSignIn()) setShowLogin(true);
        break;
    }
    menu_.setAnfrage(std::nullopt);
}

void MainView::handleCallbackNumber()
{
    const auto number = softphone_.callbackNumber();
    if (!number) return;
    setWaehlfeld(*number);
    setBereich(Bereich::telefon);
    softphone_.setCallbackNumber(std::nullopt);
}

void MainView::handleCallsChange()
{
    for (const ActiveCall &call : softphone_.calls()) {
        if (call.incoming && (call.state == CallState::Incoming || call.state == CallState::Early)) {
            setBereich(Bereich::telefon);
            return;
        }
    }
}

} // namespace kavoro
