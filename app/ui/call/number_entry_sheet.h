#pragma once

// The sheet in which a number is entered during a call: a field for a number, an extension
// or a name, up to four contact suggestions, a dial pad, and one button that hands the
// dialable form of the number on and closes the sheet. Escape cancels; Return submits.

#include "features/kontakt.h"

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace kavoro {

class FlacherKnopf;
class Softphone;
class Waehltastatur;

class NumberEntrySheet : public QDialog {
    Q_OBJECT

public:
    NumberEntrySheet(Softphone &softphone, const QString &title, const QString &buttonTitle,
                     std::function<bool(const QString &)> onSubmit, QWidget *parent = nullptr);

    QString number() const;
    void setNumber(const QString &number);
    // Hands the dialable form on and closes, once; nothing while it is empty. When the
    // submit operation refuses the number (no call placed, nothing transferred), the sheet
    // stays open with the text as typed.
    void submit();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void refresh();
    void passeSchriftAn();

    Softphone &softphone_;
    std::function<bool(const QString &)> onSubmit_;
    bool submitted_ = false;
    QLineEdit *field_;
    QWidget *suggestions_;
    QVBoxLayout *suggestionRows_;
    Waehltastatur *keypad_;
    FlacherKnopf *submit_;
};

} // namespace kavoro
