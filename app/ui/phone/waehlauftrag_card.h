#pragma once

#include "features/waehlauftrag_records.h"

#include <QWidget>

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

private:
    void aktualisieren();

    Softphone &softphone_;
    WaehlauftragVorbelegung vorbelegung_;
    Textzeile *titel_;
    Textzeile *nummer_;
    Textzeile *name_;
    Textzeile *hinweis_;
    Spinner *spinner_;
    Rundtaste *anrufen_;
};

} // namespace kavoro
