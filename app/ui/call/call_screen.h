#pragma once

// The call screen: the current call in a large card (who, in what state, for how long, and
// the buttons that act on it), the second call as a compact row above it. It holds no call
// state of its own: it redraws from the Softphone on every change and every button calls an
// operation of the Softphone. Its own state is whether the DTMF keypad replaces the call
// buttons and which number entry sheet is open.

#include "domain/active_call.h"
#include "features/vertretung.h"
#include "platform/clock.h"
#include "ui/call/call_model.h"
#include "ui/call/number_entry_sheet.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QMenu;
class QVBoxLayout;

namespace kavoro {

class Avatar;
class AudioDeviceMenu;
class Karte;
class Rundmenue;
class Rundtaste;
class Softphone;
class Waehltastatur;
class ZweitesGespraech;

class CallScreen : public QWidget {
    Q_OBJECT

public:
    enum class NumberSheet { transfer, secondCall };

    explicit CallScreen(Softphone &softphone, QWidget *parent = nullptr);
    ~CallScreen() override;

    // The clock the running timer reads and ticks with; the Softphone's own unless a test
    // hands in another (the Softphone stamps connectedAt with its clock).
    void setClock(Clock &clock);

    bool showKeypad() const { return showKeypad_; }
    std::optional<NumberSheet> numberSheet() const { return numberSheet_; }
    // The open number entry sheet, if any.
    NumberEntrySheet *sheet() const { return sheet_; }

    // The screen's own actions.
    // Whether it took effect: a call placed, or the current call being transferred.
    bool submitNumber(const QString &number, NumberSheet sheet);
    void sendDTMF(const QString &digit);
    void toggleMute();
    // Asks for the current call at the moment of the tap; only a connected call is held or resumed.
    void toggleHold();
    void forwardToMailbox();
    void forwardToAgent(const VoiceAgentZiel &agent);
    void openNumberSheet(NumberSheet sheet);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildHeader();
    void buildRingingControls();
    void buildInCallControls();
    // The buttons act on the call as it was last drawn.
    void connectButtons();
    void refresh();
    void refreshTimer();
    void schliesseVerwaistesBlatt();
    // Gives way, step by step, until the card fits the screen's height.
    void verdichte();
    void wendeAn(const KartenStufe &stufe);
    void setShowKeypad(bool show);
    void fillAgentMenu(QMenu &menu);
    void fillForwardMenu(QMenu &menu);

    Softphone &softphone_;
    Clock *clock_;
    TaskHandle tick_;
    TaskHandle spentTick_;
    bool showKeypad_ = false;
    std::optional<NumberSheet> numberSheet_;
    QPointer<NumberEntrySheet> sheet_;
    // The call the open sheet was opened for: when it ends, the sheet has nothing to act on.
    std::optional<qint32> sheetCallId_;
    // The current call as last drawn: what the buttons act on.
    std::optional<ActiveCall> call_;
    std::optional<qint32> lastCurrentId_;

    ZweitesGespraech *zweites_;
    QVBoxLayout *stapel_;
    QVBoxLayout *kopf_;
    QVBoxLayout *texte_;
    QVBoxLayout *klingelSpalte_;
    QVBoxLayout *gespraechSpalte_;
    QVBoxLayout *obere_;
    QWidget *avatarFlaeche_;
    KartenStufe stufe_;
    bool verdichtet_ = false;
    // What the current call has of the optional lines.
    bool hatNummer_ = false;
    bool hatFirma_ = false;
    Karte *karte_;
    Avatar *avatar_;
    QWidget *abzeichen_;
    QLabel *name_;
    QLabel *nummer_;
    QLabel *firma_;
    QLabel *status_;
    QLabel *timer_;

    QWidget *klingelTasten_;
    Rundtaste *ablehnen_;
    Rundtaste *annehmen_;
    Rundtaste *anMailbox_;
    Rundmenue *anAgent_;
    Rundtaste *haltenUndAnnehmen_;

    QWidget *gespraechTasten_;
    QWidget *obereReihen_;
    Rundtaste *stumm_;
    Rundtaste *halten_;
    AudioDeviceMenu *audio_;
    Rundmenue *weiterleiten_;
    Rundtaste *neuerAnruf_;
    Rundtaste *tasten_;
    Waehltastatur *keypad_;
    Rundtaste *zurueck_;
    Rundtaste *auflegen_;
};

} // namespace kavoro
