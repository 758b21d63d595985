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
// never sees a key. A reader that lets the second run out (its registry hangs)
// is not asked again for 30 s, then for twice as long after each time-out
// that follows, up to 4 minutes, and for 30 s again once it has answered:
// meanwhile keys act at once, and the error output says so, once each time
// the reader falls silent.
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
