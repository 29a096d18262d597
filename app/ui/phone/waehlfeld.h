#pragma once

#include "ui/phone/waehlspalte_model.h"

#include <QObject>
#include <QString>

namespace kavoro {

// The dial field's text. It belongs to the main window, which hands it to the phone screen
// and fills it from elsewhere (the call list, the phone book, a notification's call-back),
// so it outlives the screen.
class Waehlfeld : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)

public:
    explicit Waehlfeld(QObject *parent = nullptr) : QObject(parent) {}

    QString text() const { return text_; }
    // Kept as it will be dialled: control and format characters are dropped on the way in,
    // whoever fills the field (typing, pasting, assistive technology, a call-back).
    void setText(const QString &text)
    {
        const QString sauber = waehlfeldText(text);
        if (sauber == text_) return;
        text_ = sauber;
        emit textChanged();
    }

signals:
    void textChanged();

private:
    QString text_;
};

} // namespace kavoro
