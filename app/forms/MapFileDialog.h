// The editor's open and save dialogs.
#pragma once

#include "FileDialogMemory.h"

#include <QFileDialog>
#include <functional>

// A file dialog that hands the chosen name to a handler before it closes,
// so that anything the handler shows appears over the still-open dialog.
// Its detail view shows the name, size, type and date columns whole.
class MapFileDialog : public QFileDialog {
    Q_OBJECT
public:
    using CanClose = std::function<void(const QString &fileName)>;
    MapFileDialog(QWidget *parent, const QString &caption, CanClose onCanClose);

    void done(int result) override;

    void recall(const FileDialogMemory &memory);
    void keep(FileDialogMemory &memory, bool confirmed) const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Widens the columns to their texts and the dialog to its columns, within
    // the screen; where the screen is too narrow, the name column gives up
    // the room it has beyond its longest name.
    void fitColumns();

    CanClose onCanClose_;
};
