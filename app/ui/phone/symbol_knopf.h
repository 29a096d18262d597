#pragma once

#include <QAbstractButton>

namespace kavoro {

// A plain button that is only a symbol in the secondary colour (the close button of the
// notice, the delete button of the dial field).
class SymbolKnopf : public QAbstractButton {
    Q_OBJECT

public:
    SymbolKnopf(const QString &symbol, qreal groesse, const QString &name, QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString symbol_;
    qreal groesse_;
};

// A text button in the link style: the accent colour, secondary while disabled.
class LinkKnopf : public QAbstractButton {
    Q_OBJECT

public:
    explicit LinkKnopf(const QString &text, QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace kavoro
