#pragma once

#include <QWidget>

class QStackedWidget;

namespace kavoro {

class AnrufZeilenAnsicht;
class AnrufZeilenModell;
class LinkKnopf;
class Softphone;
class Waehlfeld;

// The recent-calls panel: the eight newest entries of the call list, each can be called back.
class LetzteAnrufe : public QWidget {
    Q_OBJECT

public:
    LetzteAnrufe(Softphone &softphone, Waehlfeld &waehlfeld, QWidget *parent = nullptr);

    // Registered with room for a call: dial at once; else the number goes into the dial field.
    void callBack(const QString &nummer);

signals:
    // "Alle anzeigen": the main window switches to the call list.
    void alleAnzeigen();

private:
    void aktualisieren();

    Softphone &softphone_;
    Waehlfeld &waehlfeld_;
    LinkKnopf *alle_;
    QStackedWidget *inhalt_;
    AnrufZeilenAnsicht *liste_;
    AnrufZeilenModell *model_;
};

} // namespace kavoro
