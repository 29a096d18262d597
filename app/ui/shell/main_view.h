#pragma once

// The content of the main window. It shows either the full-window sign-in screen or the
// sidebar beside the selected area, owns the little window state the screens share (the
// area, the dial field's text, the two sheets) and turns requests from outside (menus,
// a call-back number, a ringing call, activation, dialling from a list) into changes of it.

#include "ui/shell/bereich.h"
#include "ui/shell/log_view.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

class QStackedLayout;

namespace kavoro {

class MenuRequests;
class Seitenleiste;
class Softphone;

// The sign-in sheet: it cannot be closed while the account is working on a sign-in.
class SignInSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr QSize idealeGroesse{480, 560};

    SignInSheet(Softphone &softphone, MenuRequests &menu, QWidget *parent);
    QWidget *page() const { return page_; }
    void reject() override;

private:
    Softphone &softphone_;
    QWidget *page_ = nullptr;
};

class MainView : public QWidget {
    Q_OBJECT
public:
    static constexpr int minBreite = 1040;
    static constexpr int minHoehe = 720;

    enum class Aufbau {
        ganz,
        // The page of the face shown first comes with seiteAufbauen(), in a later turn.
        seiteSpaeter,
    };

    MainView(Softphone &softphone, MenuRequests &menu, QWidget *parent = nullptr, Aufbau aufbau = Aufbau::ganz);
    // Builds the page a construction with Aufbau::seiteSpaeter left out; from then on pages
    // are built as they are needed.
    void seiteAufbauen();
    ~MainView() override;

    Bereich bereich() const { return bereich_; }
    void setBereich(Bereich bereich);
    bool showLogin() const { return showLogin_; }
    void setShowLogin(bool show);
    bool showLog() const { return showLog_; }
    void setShowLog(bool show);
    // The phone screen's dial field; it outlives switching areas.
    QString waehlfeld() const { return waehlfeld_; }
    void setWaehlfeld(const QString &text);

    // Dialling from the call list and the phone book: the number goes into the dial field
    // and the phone area is shown; the call is placed only when the line can take it.
    void dial(const QString &number);

    // The full-window sign-in screen is shown instead of the sidebar and the areas.
    bool needsSignIn() const;

    // The main view a page was created in (walking up its parents); null outside of one.
    // Area pages reach the dial field and `dial` through it.
    static MainView *of(QWidget *widget);

    // The fonts the first page measures as it is built and laid out, to be loaded ahead.
    QList<QFont> ersteSchriften() const;

    Seitenleiste *seitenleiste() const { return seitenleiste_; }
    // The page of the selected area (in the working layout).
    QWidget *areaPage() const { return areaPage_; }
    // The full-window sign-in page while it is shown.
    QWidget *lockPage() const { return lockPage_; }
    // The face shown now in pieces of a few widgets each, to be painted ahead of the window's
    // first frame.
    QList<QPointer<QWidget>> vorabZuZeichnen() const;
    LogView *logSheet() const { return logSheet_; }
    SignInSheet *signInSheet() const { return signInSheet_; }

signals:
    void bereichChanged();
    void waehlfeldChanged();
    void showLoginChanged();
    void showLogChanged();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void updateFace();
    void zeigeArbeitsflaeche();
    void bereiteArbeitsflaecheVor();
    void bereiteTelefonbuchVor();
    QList<QPointer<QWidget>> stuecke(const QWidget *face) const;
    void buildAreaPage();
    void retire(QWidget *page);
    void handleMenuRequest();
    void handleCallbackNumber();
    void handleCallsChange();

    Softphone &softphone_;
    MenuRequests &menu_;

    Bereich bereich_ = Bereich::telefon;
    bool showLogin_ = false;
    bool showLog_ = false;
    QString waehlfeld_;

    QStackedLayout *faces_ = nullptr;
    QWidget *splitFace_ = nullptr;
    QWidget *lockFace_ = nullptr;
    Seitenleiste *seitenleiste_ = nullptr;
    QWidget *detail_ = nullptr;
    QPointer<QWidget> areaPage_;
    bool arbeitsflaecheBestellt_ = false;
    bool telefonbuchVorbereitet_ = false;
    // The phone book painted ahead, thrown away after its last piece.
    QPointer<QWidget> telefonbuchVorab_;
    bool seiteAufgeschoben_ = false;
    // The change from the sign-in screen to the working face waits for the next turn.
    bool wechselBestellt_ = false;
    QPointer<QWidget> lockPage_;
    QPointer<LogView> logSheet_;
    QPointer<SignInSheet> signInSheet_;
};

} // namespace kavoro
