#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>

namespace kavoro {

// A screen header: the title (30, bold) with the optional subtitle below it (callout,
// secondary; an empty but present subtitle still reserves its line), and a trailing accessory
// widget at the right edge whose text baseline sits on the title's baseline. The accessible
// name is the title.
//
// The accessory is any widget the screen builds (a button row, a spinner, ...); the header
// takes ownership. The screen updates the accessory itself when its state changes.
class Bereichskopf : public QWidget {
    Q_OBJECT

public:
    Bereichskopf(const QString &titel, const std::optional<QString> &untertitel = std::nullopt,
                 QWidget *zubehoer = nullptr, QWidget *parent = nullptr);

    QString titel() const { return titel_; }
    std::optional<QString> untertitel() const { return untertitel_; }
    QWidget *zubehoer() const { return zubehoer_; }
    void setTitel(const QString &titel);
    void setUntertitel(const std::optional<QString> &untertitel);
    // Replaces (and deletes) the previous accessory; nullptr for none.
    void setZubehoer(QWidget *zubehoer);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr qreal titelGroesse = 30;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    void ordneZubehoer();
    qreal titelHoehe() const;
    qreal blockHoehe() const;

    QString titel_;
    std::optional<QString> untertitel_;
    QPointer<QWidget> zubehoer_;
};

} // namespace kavoro
