#pragma once

#include "features/waehlauftrag_vorbelegung.h"

#include <QWidget>

class QBoxLayout;

namespace kavoro {

class Rundtaste;
class Softphone;
class Spinner;
class Textzeile;

// The card that offers a dial job the Softphone waits to start, or gave up starting.
class WaehlauftragCard : public QWidget {
    Q_OBJECT

public:
    explicit WaehlauftragCard(Softphone &softphone, QWidget *parent = nullptr);

    // The prefill shown; the call area sets it whenever the Softphone changes it.
    void setVorbelegung(const WaehlauftragVorbelegung &vorbelegung);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void aktualisieren();
    // Where the row is too narrow for the job's number: the spaces shrink, then the avatar
    // goes, then the buttons move under the texts. The number is never shortened.
    void ordne();

    Softphone &softphone_;
    WaehlauftragVorbelegung vorbelegung_;
    Textzeile *titel_;
    Textzeile *nummer_;
    Textzeile *name_;
    Textzeile *hinweis_;
    Spinner *spinner_;
    Rundtaste *anrufen_;
    QBoxLayout *zeile_;
    QBoxLayout *knoepfe_;
    QWidget *avatar_;
    int kartenRand_ = 0;
};

} // namespace kavoro
