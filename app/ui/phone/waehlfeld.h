#pragma once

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
    void setText(const QString &text)
    {
        if (text == text_) return;
        text_ = text;
        emit textChanged();
    }

signals:
    void textChanged();

private:
    QString text_;
};

} // namespace kavoro
