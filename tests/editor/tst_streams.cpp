// Names in the file dialogs that are not files: a FIFO with nobody at the
// other end, a device. The editor must answer at once and go on, never wait
// for the other end with the window frozen.
#include "GuiTest.h"
#include "test_main.h"

#include "Unit1.h"
#include "mapfile.h"

#include <QElapsedTimer>

#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace guitest;
using varlush::LevelSet;

class TestStreams : public QObject, private EditorInFolder {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A window thread stuck in open() never returns to the test: end the
        // run instead of letting it wait for the suite's time-out.
        ::alarm(60);
    }

    void init() { openEditor(); }
    void cleanup() { closeEditor(); }

    void answeredAtOnce_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("target"); // "fifo": a FIFO made for the test
        QTest::addColumn<QString>("message");
        const QString fifo = boxText(varlush::NotAFileError(varlush::NotAFileError::Kind::Fifo));
        const QString device = boxText(varlush::NotAFileError(varlush::NotAFileError::Kind::Device));
        const QString socket = boxText(varlush::NotAFileError(varlush::NotAFileError::Kind::Socket));
        QTest::newRow("open a FIFO") << "N8"
                                     << "fifo" << fifo;
        QTest::newRow("save as a FIFO") << "N4"
                                        << "fifo" << fifo;
        QTest::newRow("open a device") << "N8"
                                       << "/dev/zero" << device;
        QTest::newRow("open a link to a FIFO") << "N8"
                                               << "fifo link" << fifo;
        QTest::newRow("open a socket") << "N8"
                                       << "socket" << socket;
        QTest::newRow("open a terminal") << "N8"
                                         << "/dev/tty" << device;
        QTest::newRow("save as a full device") << "N4"
                                               << "/dev/full"
                                               << "Disk full.";
    }

    void answeredAtOnce()
    {
        QFETCH(QString, command);
        QFETCH(QString, target);
        QFETCH(QString, message);
        if (target == "fifo") {
            target = path("f.mp");
            QVERIFY(::mkfifo(QFile::encodeName(target).constData(), 0644) == 0);
        } else if (target == "fifo link") {
            target = path("link.mp");
            QVERIFY(::mkfifo(QFile::encodeName(path("f.mp")).constData(), 0644) == 0);
            QVERIFY(QFile::link(path("f.mp"), target));
        } else if (target == "socket") {
            // A socket cannot even be opened: it is told from its name.
            target = path("s.mp");
            const QByteArray name = QFile::encodeName(target);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            QVERIFY(size_t(name.size()) < sizeof address.sun_path);
            std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            QVERIFY(fd >= 0);
            QCOMPARE(::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
            ::close(fd);
        }
        Form1->MouseUp(Form1->cell(2, 3), Qt::LeftButton, {}, 10, 10);
        const LevelSet before = Form1->levels();

        QElapsedTimer clock;
        clock.start();
        auto seen = answerBox(QMessageBox::Ok);
        answerFileDialog(target);
        action(command.toLatin1().constData())->trigger();
        QVERIFY(seen->seen);
        QCOMPARE(seen->text, message);
        QVERIFY2(clock.elapsed() < 5000, "the editor waited on the name");
        QCOMPARE(Form1->levels().Map(2, 3, 1), before.Map(2, 3, 1));
        QCOMPARE(Form1->levels().LevelCount(), before.LevelCount());
        if (target.startsWith(dir->path())) {
            struct stat st {};
            QVERIFY(::lstat(QFile::encodeName(target).constData(), &st) == 0);
            QVERIFY(!S_ISREG(st.st_mode)); // not replaced by a file either
        }
    }
};

VARLUSH_GUI_TEST_MAIN(TestStreams)
#include "tst_streams.moc"
