// Maps dropped on the editor: one local file opens as the Open command opens
// it; anything else is refused by the drop cursor; nothing is dropped while
// About, a dialog or a message box is open. The drags are synthesized and sent
// the way Qt delivers them, to the widget under the pointer (a cell, a button),
// from which Qt hands them up to the window that takes drops.
#include "GuiTest.h"
#include "test_main.h"

#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "mapfile.h"
#include "maps.h"

#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QSysInfo>
#include <QUrl>

#include <QUndoStack>

using namespace guitest;
using varlush::LevelSet;

namespace {

// What a drag offers.
struct Offer {
    Offer() = default;
    explicit Offer(QList<QUrl> offered) : urls(std::move(offered)) {}

    QList<QUrl> urls;
    QString text;
    Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;

    std::unique_ptr<QMimeData> data() const
    {
        auto data = std::make_unique<QMimeData>();
        if (!urls.isEmpty())
            data->setUrls(urls);
        if (!text.isNull())
            data->setText(text);
        return data;
    }
};

// The widget a drag is over, and the point in it.
struct Place {
    QWidget *widget;
    QPoint point;
};

} // namespace

class TestDrop : public QObject, private EditorInFolder {
    Q_OBJECT

    QString mapFile(const QString &name, const LevelSet &map) const
    {
        varlush::writeMap(map, path(name).toStdString());
        return path(name);
    }
    static Place onCell() { return {Form1->cell(4, 3), QPoint(20, 30)}; }

    // A drag entering the editor: whether it was taken, and with what action.
    static bool enter(const Offer &offer, const Place &place, Qt::DropAction *action = nullptr)
    {
        const auto data = offer.data();
        QDragEnterEvent event(place.point, offer.actions, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(place.widget, &event);
        if (action)
            *action = event.dropAction();
        return event.isAccepted();
    }

    // The whole drag: enter, a move, then the drop, unless `beforeDrop`
    // returns false (the drag was taken elsewhere). Whether the drop was taken.
    static bool drag(const Offer &offer, const Place &place, const std::function<void()> &beforeDrop = {})
    {
        const auto data = offer.data();
        QDragEnterEvent enter(place.point, offer.actions, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(place.widget, &enter);
        if (!enter.isAccepted())
            return false;
        QDragMoveEvent move(place.point + QPoint(1, 1), offer.actions, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(place.widget, &move);
        if (beforeDrop)
            beforeDrop();
        QDropEvent drop(QPointF(place.point + QPoint(1, 1)), offer.actions, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(place.widget, &drop);
        return drop.isAccepted();
    }

    // The editor's map after an edit, so that a drop that opened nothing shows.
    static LevelSet edited()
    {
        edit();
        return Form1->levels();
    }

private slots:
    void init() { openEditor(); }
    void cleanup() { closeEditor(); }

    // One local map file, dropped anywhere on the editor, opens as Open
    // opens it: the map replaces the edited one without a question, level 1
    // on screen, its name kept for Save.
    // The address may name this machine, as some file managers write it.
    void oneLocalMapOpens_data()
    {
        QTest::addColumn<QString>("over");
        QTest::addColumn<QString>("host");
        QTest::newRow("a cell") << "cell" << QString();
        QTest::newRow("a toolbar button") << "Button5" << QString();
        QTest::newRow("the level indicator") << "Label1" << QString();
        QTest::newRow("file://localhost/...") << "cell"
                                              << "localhost";
        QTest::newRow("file://<this machine>/...") << "cell" << QSysInfo::machineHostName();
    }

    void oneLocalMapOpens()
    {
        QFETCH(QString, over);
        QFETCH(QString, host);
        const LevelSet map = numberedMap(4, 7);
        const QString file = mapFile(QStringLiteral("карта с пробелом.mp"), map);
        Form1->Button6Click(); // a second level, and level 2 on screen
        edited();
        Place place = onCell();
        if (over != QLatin1String("cell"))
            place = {Form1->findChild<QWidget *>(over), QPoint(5, 5)};
        QVERIFY(place.widget);

        QTimer poll;
        const auto boxes = countBoxes(&poll);
        QUrl url = QUrl::fromLocalFile(file);
        url.setHost(host);
        QVERIFY(drag(Offer({url}), place));
        QTRY_COMPARE(fileName(), file);
        QTest::qWait(50);
        QCOMPARE(*boxes, QStringList());
        LevelSet expected = map;
        expected.setMapFileName(file.toStdString());
        QVERIFY(Form1->levels() == expected);
        QCOMPARE(Form1->levelIndicator(), QStringLiteral("1"));
        QCOMPARE(Form1->cell(2, 1)->shownIndex(), map.Map(2, 1, 1));
        QVERIFY(Form1->isActiveWindow());
    }

    // A map whose name is no UTF-8 (percent-encoded bytes in the address, as
    // file managers write them) opens by its real bytes, and Save writes
    // there, under no other name.
    void aMapNamedInBytesThatAreNoUtf8Opens_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("code page 1251") << QByteArray("\xea\xe0\xf0\xf2\xe0.mp");
        QTest::newRow("bytes of no code page") << QByteArray("bad\xff\xfe.mp");
    }

    void aMapNamedInBytesThatAreNoUtf8Opens()
    {
        QFETCH(QByteArray, name);
        const std::string file = QFile::encodeName(dir->path()).toStdString() + '/' + name.toStdString();
        const LevelSet map = numberedMap(2, 3);
        varlush::writeMap(map, file);
        QUrl url(QStringLiteral("file://") +
                 QString::fromLatin1(QByteArray::fromStdString(file).toPercentEncoding("/")));
        QVERIFY(url.isValid());
        QVERIFY(drag(Offer({url}), onCell()));
        QTRY_VERIFY(Form1->levels().MapFileName() == file);
        QCOMPARE(Form1->cell(2, 1)->shownIndex(), map.Map(2, 1, 1));
        edit();
        action("N3")->trigger(); // "Сохранить"
        QVERIFY(Form1->undoStack()->isClean());
        LevelSet expected = Form1->levels();
        const LevelSet saved = varlush::readMap(file);
        QVERIFY(saved.LevelCount() == expected.LevelCount());
        for (int level = 1; level <= saved.LevelCount(); ++level)
            for (int cell = 1; cell <= varlush::CellsPerLevel; ++cell)
                QCOMPARE(saved.Map(varlush::columnOfCell(cell), varlush::rowOfCell(cell), level),
                         expected.Map(varlush::columnOfCell(cell), varlush::rowOfCell(cell), level));
    }

    // The drop cursor: a map is copied (or linked) here, never moved away
    // from where it lies.
    void dropActions_data()
    {
        QTest::addColumn<int>("offered");
        QTest::addColumn<int>("taken"); // -1: refused
        QTest::newRow("copy, move or link")
            << int(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction) << int(Qt::CopyAction);
        QTest::newRow("copy") << int(Qt::CopyAction) << int(Qt::CopyAction);
        QTest::newRow("move or link") << int(Qt::MoveAction | Qt::LinkAction) << int(Qt::LinkAction);
        QTest::newRow("move only") << int(Qt::MoveAction) << -1;
    }

    void dropActions()
    {
        QFETCH(int, offered);
        QFETCH(int, taken);
        Offer offer({QUrl::fromLocalFile(mapFile(QStringLiteral("a.mp"), numberedMap(2, 0)))});
        offer.actions = Qt::DropActions(offered);
        Qt::DropAction action = Qt::IgnoreAction;
        QCOMPARE(enter(offer, onCell(), &action), taken >= 0);
        if (taken >= 0)
            QCOMPARE(int(action), taken);
    }

    // Anything but one local file is refused at once, by the cursor, and
    // changes nothing.
    void othersAreRefused_data()
    {
        QTest::addColumn<QStringList>("urls"); // local names as they are, others as URLs
        QTest::addColumn<QString>("text");
        QTest::newRow("two files") << QStringList{"a.mp", "b.mp"} << QString();
        QTest::newRow("a web address") << QStringList{"https://varlush.org/maps/a.mp"} << QString();
        QTest::newRow("a file on another machine") << QStringList{"sftp://host/home/a.mp"} << QString();
        QTest::newRow("a file address naming another machine")
            << QStringList{"file://elsewhere.invalid/home/a.mp"} << QString();
        QTest::newRow("text") << QStringList{} << QStringLiteral("a.mp");
        QTest::newRow("text naming a file") << QStringList{} << QStringLiteral("file:///tmp/a.mp");
        QTest::newRow("a folder") << QStringList{"folder"} << QString();
        QTest::newRow("nothing") << QStringList{} << QString();
    }

    void othersAreRefused()
    {
        QFETCH(QStringList, urls);
        QFETCH(QString, text);
        mapFile(QStringLiteral("a.mp"), numberedMap(2, 0));
        mapFile(QStringLiteral("b.mp"), numberedMap(3, 0));
        QVERIFY(QDir(dir->path()).mkpath(QStringLiteral("folder")));
        Offer offer;
        offer.text = text;
        for (const QString &u : urls)
            offer.urls << (u.contains(QLatin1String("://")) ? QUrl(u) : QUrl::fromLocalFile(path(u)));
        const LevelSet before = edited();
        QVERIFY(!enter(offer, onCell()));
        QVERIFY(!drag(offer, onCell()));
        QTest::qWait(50);
        QVERIFY(Form1->levels() == before);
    }

    // A file that cannot be read: what Open shows for it, over the editor,
    // once the drop is over; the map on screen stays.
    void unreadableFileAsOpenShowsIt()
    {
        const QString file = path(QStringLiteral("gone.mp"));
        const LevelSet before = edited();
        auto seen = answerBox(QMessageBox::Ok);
        QVERIFY(drag(Offer({QUrl::fromLocalFile(file)}), onCell()));
        // The drop itself is over before any message box shows.
        QVERIFY(!seen->seen);
        QVERIFY(!QApplication::activeModalWidget());
        QTRY_VERIFY(seen->seen);
        QCOMPARE(seen->text, QStringLiteral("File not found."));
        QCOMPARE(seen->icon, QMessageBox::Critical);
        QVERIFY(Form1->levels() == before);
    }

    // Nothing is dropped while About, a file dialog or a message box is up:
    // neither a drag that comes then nor one that entered while the editor
    // was free and is dropped then.
    void nothingWhileAWindowIsUp_data()
    {
        QTest::addColumn<QString>("window");
        QTest::newRow("About") << "About";
        QTest::newRow("the open dialog") << "open";
        QTest::newRow("the save question") << "question";
    }

    void nothingWhileAWindowIsUp()
    {
        QFETCH(QString, window);
        const Offer offer({QUrl::fromLocalFile(mapFile(QStringLiteral("a.mp"), numberedMap(3, 0)))});
        const LevelSet before = edited();
        const auto data = offer.data();
        QDragEnterEvent early(onCell().point, offer.actions, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(onCell().widget, &early);
        QVERIFY(early.isAccepted());

        bool up = false, enterTaken = true, dropTaken = true;
        QTimer::singleShot(0, [&] {
            QTRY_VERIFY(window == QLatin1String("About") ? Form2->isVisible()
                                                         : QApplication::activeModalWidget() != nullptr);
            up = true;
            QWidget *modal = QApplication::activeModalWidget();
            enterTaken = enter(offer, onCell());
            QDropEvent drop(QPointF(onCell().point), offer.actions, data.get(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(onCell().widget, &drop);
            dropTaken = drop.isAccepted();
            QTest::qWait(50);
            if (window == QLatin1String("About"))
                Form2->Button1Click();
            else if (auto *box = qobject_cast<QMessageBox *>(modal))
                box->button(QMessageBox::No)->click();
            else
                QMetaObject::invokeMethod(modal, "reject", Qt::QueuedConnection);
        });
        if (window == QLatin1String("About"))
            Form1->N7Click();
        else if (window == QLatin1String("open"))
            Form1->N8Click();
        else
            Form1->askToSave();
        QVERIFY(up);
        QVERIFY(!enterTaken);
        QVERIFY(!dropTaken);
        QTest::qWait(50);
        QVERIFY(Form1->levels() == before);
    }
};

VARLUSH_GUI_TEST_MAIN(TestDrop)
#include "tst_drop.moc"
