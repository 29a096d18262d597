/*
 * Builds the pages of the main window and ties them to the objects around them. One switch picks
 * the screen for an area; the phone, call list and phone book pages are also linked to the main
 * view found from their parent, which keeps the dialled number while pages come and go. Each page
 * belongs to the parent passed in, and the phone must outlive it.
 */
#include "ui/shell/area_pages.h"

#include "ui/call/call_screen.h"
#include "ui/calllist/call_list_screen.h"
#include "ui/forwarding/forwarding_screen.h"
#include "ui/phone/phone_screen.h"
#include "ui/phone/waehlfeld.h"
#include "ui/phonebook/phone_book_screen.h"
#include "ui/settings/settings_screen.h"
#include "ui/shell/anmelde_blatt.h"
#include "ui/shell/main_view.h"
#include "ui/shell/menu_requests.h"
#include "ui/signin/sign_in_screen.h"

#include <QPointer>

namespace kavoro {

namespace {

// The phone screen's dial field mirrors the main view's, which outlives switching areas and
// is filled from the call list, the phone book and a notification's call-back.
QWidget *createPhonePage(Softphone &softphone, MenuRequests &menu, QWidget *parent)
{
    // The page takes the field by reference, so the field has to exist first; the unique_ptr frees
    // it if the page's constructor throws. Afterwards the page owns it as a child, which Qt
    // deletes only after PhoneScreen's own destructor has run.
    auto feld = std::make_unique<Waehlfeld>();
    Waehlfeld *field = feld.get();
    auto *page = new PhoneScreen(softphone, *field, erzeugeGespraechView, parent);
    feld.release()->setParent(page);
    QObject::connect(page, &PhoneScreen::alleAnzeigen, &menu,
                     [&menu] { menu.request(MenuRequests::Anfrage::zuBereich(Bereich::anrufe)); });
    // The field is filled before the connections exist, so the first text is not written back to
    // the view. Each connection ends when either side is destroyed, so a discarded page leaves
    // nothing behind in the view.
    if (MainView *view = MainView::of(parent)) {
        field->setText(view->waehlfeld());
        QObject::connect(field, &Waehlfeld::textChanged, view, [view, field] { view->setWaehlfeld(field->text()); });
        QObject::connect(view, &MainView::waehlfeldChanged, field,
                         [view, field] { field->setText(view->waehlfeld()); });
    }
    return page;
}

// Numbers dialled from the call list and the phone book go through the main view, which
// puts them into the dial field when the line cannot take a call yet.
template <typename Screen> void dialThroughMainView(Screen *screen, QWidget *parent)
{
    // Turns null if the view is destroyed before the screen; a number chosen then, or without any
    // main view, is dropped.
    QPointer<MainView> view = MainView::of(parent);
    QObject::connect(screen, &Screen::anrufen, screen, [view](const QString &nummer) {
        if (view) view->dial(nummer);
    });
}

} // namespace

QWidget *erzeugeGespraechView(Softphone &softphone, QWidget *parent)
{
    auto *view = new CallScreen(softphone, parent);
    view->setObjectName(QStringLiteral("gespraechView"));
    return view;
}

QWidget *createAreaPage(Bereich bereich, Softphone &softphone, MenuRequests &menu, QWidget *parent)
{
    QWidget *page = nullptr;
    switch (bereich) {
    case Bereich::telefon: page = createPhonePage(softphone, menu, parent); break;
    case Bereich::anrufe: {
        auto *screen = new CallListScreen(softphone, parent);
        dialThroughMainView(screen, parent);
        page = screen;
        break;
    }
    case Bereich::telefonbuch: {
        auto *screen = new PhoneBookScreen(softphone, parent);
        dialThroughMainView(screen, parent);
        page = screen;
        break;
    }
    case Bereich::rufweiterleitung: page = new ForwardingScreen(softphone, parent); break;
    case Bereich::einstellungen:
        page = new SettingsScreen(
            softphone, [&softphone](QWidget *ueber) -> QDialog * { return new AnmeldeBlatt(softphone, ueber); },
            parent);
        break;
    }
    // A name the page set itself wins over the area's title.
    if (page->accessibleName().isEmpty()) page->setAccessibleName(titel(bereich));
    page->setProperty("bereich", rawValue(bereich));
    return page;
}

QWidget *createSignInPage(bool alsSperre, Softphone &softphone, MenuRequests &, QWidget *parent)
{
    auto *page = new SignInScreen(softphone, alsSperre, parent);
    page->setObjectName(alsSperre ? QStringLiteral("anmeldung-sperre") : QStringLiteral("anmeldung-blatt"));
    return page;
}

} // namespace kavoro
