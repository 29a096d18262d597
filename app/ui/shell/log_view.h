#pragma once

// The activity log in a sheet over the main window: live, newest first, each line
// selectable; "Kopieren" puts the whole log on the clipboard, "Fertig" closes the sheet.

#include <QDialog>

class QListView;
class QStringListModel;

namespace kavoro {

class Softphone;

class LogView : public QDialog {
    Q_OBJECT
public:
    explicit LogView(Softphone &softphone, QWidget *parent = nullptr);

    // "Kopieren": clears the clipboard, then writes the log as plain text.
    void copyLog();
    QListView *liste() const { return liste_; }

private:
    Softphone &softphone_;
    QStringListModel *model_ = nullptr;
    QListView *liste_ = nullptr;
};

} // namespace kavoro
