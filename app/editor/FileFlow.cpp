#include "FileFlow.h"

#include "FormCommon.h"
#include "LocalPath.h"
#include "LockWait.h"
#include "MapFileDialog.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QStandardPaths>
#include <QWidget>

using namespace varlush;

FileFlow::FileFlow(QWidget *window, MapDocument *document, Chosen opened, Chosen saved)
    : window_(window), document_(document), opened_(std::move(opened)), saved_(std::move(saved))
{}

QWidget *FileFlow::boxParent() const
{
    return QApplication::activeModalWidget() ? QApplication::activeModalWidget() : window_;
}

void FileFlow::showError(const QString &message)
{
    QMessageBox box(QMessageBox::Critical, QGuiApplication::applicationDisplayName(), message + QLatin1Char('.'),
                    QMessageBox::Ok, boxParent());
    box.exec();
}

bool FileFlow::open(const QString &fileName)
{
    try {
        // Shows level 1 of the map read, which is its file's.
        document_->open(toLocalPath(fileName));
    } catch (const MapError &e) {
        showError(QString::fromUtf8(e.what()));
        return false;
    }
    return true;
}

void FileFlow::openNamed(const QString &fileName)
{
    QString name = fileName;
    // A name typed without an extension means that file if it exists, and
    // otherwise the map of that name.
    if (QFileInfo(name).suffix().isEmpty() && !localFileExists(name))
        name += QStringLiteral(".mp");
    open(name);
}

bool FileFlow::saveTo(const QString &fileName, MapDocument::SaveMode mode)
{
    for (;;) {
        MapDocument::SaveResult result;
        try {
            // The window goes on repainting while another program holds the
            // file, and the user may call the save off.
            LockWait wait(window_, fileName);
            result = document_->save(toLocalPath(fileName), mode, wait.waiter());
        } catch (const FileBusyError &e) {
            // Called off by the user: the map stays unsaved, nothing to say.
            if (e.reason() != FileBusyError::Reason::Cancelled)
                showError(QString::fromUtf8(e.what()));
            return false;
        } catch (const MapError &e) {
            showError(QString::fromUtf8(e.what()));
            return false;
        }
        if (result == MapDocument::SaveResult::Saved)
            return true;
        QuestionBox box(boxParent(),
                        QStringLiteral("Файл «%1» изменила другая программа после того, как редактор его открыл или "
                                       "сохранил.\n\nЗаписать карту поверх него?")
                            .arg(shownPath(fileName)),
                        QMessageBox::No);
        if (box.exec() != QMessageBox::Yes)
            return false;
        mode = MapDocument::SaveMode::WriteOver;
    }
}

MapFileDialog *FileFlow::openDialog()
{
    auto *dialog = new MapFileDialog(window_, QStringLiteral("Открыть"), opened_);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilters({QStringLiteral("Карты Варлуша (*.mp)"), QStringLiteral("Все файлы (*)")});
    return dialog;
}

MapFileDialog *FileFlow::saveDialog()
{
    auto *dialog = new MapFileDialog(window_, QStringLiteral("Сохранить как"), saved_);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
    dialog->setNameFilters({QStringLiteral("Карты Варлуша (*.mp)")});
    return dialog;
}

int FileFlow::runFileDialog(MapFileDialog *dialog, FileDialogMemory &memory)
{
    const QPointer<QWidget> focus = window_->focusWidget();
    dialog->recall(memory);
    const int result = dialog->exec();
    dialog->keep(memory, result == QDialog::Accepted);
    // Each run gets a dialog of its own: one shown again leaves its name
    // completion list on screen when it closes.
    delete dialog;
    // Where the focus goes when a dialog closes is the window manager's
    // choice; after an error box over the dialog it may go nowhere.
    if (window_->isVisible()) {
        window_->activateWindow();
        if (focus)
            focus->setFocus(Qt::ActiveWindowFocusReason);
    }
    return result;
}

void FileFlow::saveChosen(const QString &fileName)
{
    // The save question's dialog keeps the map's edits: its own file is
    // written over only as Save would. A file chosen in Save As is written.
    savedByLastDialog_ =
        saveTo(fileName, inSaveQuestion_ ? MapDocument::SaveMode::Keep : MapDocument::SaveMode::WriteOver);
}

bool FileFlow::runSaveDialog()
{
    savedByLastDialog_ = false;
    saveDialog_ = saveDialog();
    // A map that has a file is proposed under its own name, in its folder.
    // Otherwise the dialog proposes the full path confirmed last time, or at
    // first "New_maps.mp" in the working folder, unless that is the program's
    // own (as when a menu starts it on Windows): in the user's documents.
    FileDialogMemory proposal = saveMemory_;
    const std::string &current = document_->levels().MapFileName();
    if (!current.empty())
        proposal.fileName = QFileInfo(fromLocalPath(current)).absoluteFilePath();
    else if (QFileInfo(proposal.fileName).isRelative() && inProgramFolder())
        proposal.fileName = QDir(documentsFolder()).filePath(proposal.fileName);
    const int result = runFileDialog(saveDialog_, proposal);
    // The dialog's memory keeps its folder, columns and size, and its name
    // only when one was confirmed.
    if (result == QDialog::Accepted) {
        saveMemory_ = proposal;
    } else {
        saveMemory_.state = proposal.state;
        saveMemory_.size = proposal.size;
    }
    return savedByLastDialog_;
}

bool FileFlow::inProgramFolder()
{
    const QString here = QFileInfo(QDir::currentPath()).canonicalFilePath();
    return !here.isEmpty() && here == QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath();
}

QString FileFlow::documentsFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

bool FileFlow::askToSave()
{
    QuestionBox box(window_, QStringLiteral("Сохранить изменения в текущем файле?"), QMessageBox::Yes);
    switch (box.exec()) {
    case QMessageBox::Yes: {
        inSaveQuestion_ = true;
        const bool saved = runSaveDialog();
        inSaveQuestion_ = false;
        return saved;
    }
    case QMessageBox::No: return true;
    default: return false; // called off
    }
}

void FileFlow::openCommand()
{
    openDialog_ = openDialog();
    runFileDialog(openDialog_, openMemory_);
}

bool FileFlow::saveCommand()
{
    const std::string &current = document_->levels().MapFileName();
    if (current.empty())
        return runSaveDialog();
    return saveTo(fromLocalPath(current), MapDocument::SaveMode::Keep);
}

bool FileFlow::saveAsCommand()
{
    return runSaveDialog();
}
