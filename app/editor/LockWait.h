// What the editor shows while a save waits for another program to let go of
// the map's file: the window keeps repainting, and after half a second a
// small modal dialog says what it waits for and lets the user call the save
// off (the map then stays unsaved, the file untouched).
#pragma once

#include "safefile.h"

#include <QString>

#include <chrono>
#include <memory>

class QProgressDialog;
class QWidget;

class LockWait {
public:
    // How long a wait goes on before the dialog is shown.
    static constexpr std::chrono::milliseconds Quiet{500};

    LockWait(QWidget *parent, const QString &fileName);
    ~LockWait();
    LockWait(const LockWait &) = delete;
    LockWait &operator=(const LockWait &) = delete;

    // The writer's LockWaiter (SaveOptions::whileLocked), for as long as this
    // lives.
    varlush::LockWaiter waiter();
    // The wait is over: the dialog goes, before any question or error box,
    // and what the user did meanwhile is handed on once the save returns.
    void end();

private:
    varlush::Wait tell(std::chrono::milliseconds waited);

    QWidget *parent_;
    QString fileName_;
    std::unique_ptr<QProgressDialog> dialog_;
    bool heldInput_ = false; // input events were left for after the wait
};
