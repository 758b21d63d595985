// Keys and the screen reader (AT-SPI on Linux). A screen reader sees each key
// before the program does, and may keep it (its own commands); Qt 6.4 asks it
// without waiting (QSpiApplicationAdaptor): it holds the key back, lets the
// program go on, and delivers the key later, when the reader answers or after
// 100 ms, to the window it was first meant for. Keys typed while a dialog or a
// message box opens or closes then reach a window that has gone (and are lost)
// or one that a modal window blocks, and after the first time-out every later
// answer is paired with the wrong key: the focus seems lost while the reader
// runs, never without one.
//
// The editor's application object asks the reader itself, as the desktop's
// other toolkits do: one key at a time, waiting for the answer (handling the
// reader's questions meanwhile, but no input), and then delivers the key at
// once, where it was going, unless the reader kept it. Qt's own forwarding
// never sees a key.
#pragma once

#include <QApplication>

class EditorApplication : public QApplication {
public:
    EditorApplication(int &argc, char **argv);
    ~EditorApplication() override;
    bool notify(QObject *receiver, QEvent *event) override;

private:
    struct Reader;
    Reader *reader_;
};
