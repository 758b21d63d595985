// The program's start as it runs it (startEditor): the access dialog first,
// the editor and About once the dialog is on the screen, or at once when a
// word comes sooner; and a map named on the command line, opened once the
// right word is in.
#include "GuiTest.h"
#include "test_main.h"

#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "mapfile.h"
#include "maps.h"

#include <QMenuBar>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace guitest;
using varlush::LevelSet;

class TestStartup : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    static QLineEdit *edit() { return Form3->findChild<QLineEdit *>(QStringLiteral("Edit1")); }

    // The right word, typed and entered; returns once the editor is hidden
    // again, which `whileShown` does after it looked at it, once the editor
    // is shown with no message box over it.
    static void enterTheWord(const std::function<void()> &whileShown)
    {
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!Form1 || !Form1->isVisible() || QApplication::activeModalWidget())
                return;
            poll.stop();
            whileShown();
            Form1->hide();
        });
        poll.start(10);
        QTest::keyClicks(edit(), QStringLiteral("Depot-yard"));
        QTest::keyClick(edit(), Qt::Key_Return);
    }

    // Records the text of every message box that shows, and answers it.
    // Everything that the editor's construction makes: the grid, the menu and About.
    static bool editorWhole()
    {
        if (!Form1 || !Form2)
            return false;
        for (int r = 1; r <= varlush::Rows; ++r)
            for (int c = 1; c <= varlush::Columns; ++c)
                if (!Form1->cell(c, r) || Form1->cell(c, r)->bitmap().isNull())
                    return false;
        return Form1->menuBar()->actions().size() == 2 && Form1->levelIndicator() == QLatin1String("1");
    }

private slots:
    void cleanup()
    {
        stopWatchers();
        finishEditor();
    }

    // Only the dialog exists when it first shows; the editor and About follow
    // from the event loop once its frame is out, hidden, ready for the word.
    void editorFollowsTheDialog()
    {
        startEditor(*qApp);
        QVERIFY(Form3);
        QVERIFY(Form3->isVisible());
        QVERIFY(!Form1);
        QVERIFY(!Form2);
        QVERIFY(QTest::qWaitForWindowExposed(Form3));
        QTRY_VERIFY(Form1 && Form2);
        QVERIFY(editorWhole());
        QVERIFY(!Form1->isVisible());
        QVERIFY(!Form2->isVisible());
        QVERIFY(Form3->isVisible());
        QCOMPARE(QApplication::focusWidget(), edit());
        // The word box shows '*', in the forms' font.
        QCOMPARE(edit()->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, edit()), int('*'));
        QCOMPARE(edit()->font(), Form3->font());
    }

    // The program's icon is there from the start, for the taskbar: the SVG
    // icon as Qt draws it, at the sizes the X11 window system is given.
    void iconFromTheStart()
    {
        startEditor(*qApp);
        const QIcon icon = QApplication::windowIcon(); // before a theme's could take its place
        const QIcon svg(QStringLiteral(":/icons/varlush-editor.svg"));
        QCOMPARE(icon.availableSizes(), (QList<QSize>{{16, 16}, {32, 32}, {64, 64}, {128, 128}}));
        for (const QSize &size : icon.availableSizes()) {
            const QImage built = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
            const QImage drawn = svg.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
            QCOMPARE(built.size(), size);
            QVERIFY2(built == drawn, qPrintable(QStringLiteral("%1 px").arg(size.width())));
        }
    }

    // A word entered before the editor was built waits for it to be built,
    // then shows it whole.
    void wordBeforeTheEditorIsBuilt()
    {
        startEditor(*qApp);
        QVERIFY(!Form1);
        bool shownWhole = false;
        QSignalSpy closed(Form3, &TForm3::closed);
        enterTheWord([&] { shownWhole = Form1 && Form1->isVisible() && editorWhole() && !Form3->isVisible(); });
        QVERIFY(shownWhole);
        QCOMPARE(edit()->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, edit()), int('*'));
        QCOMPARE(closed.count(), 1);
    }

    // So does a wrong word: the editor is built, the word refused, the dialog stays.
    void wrongWordBeforeTheEditorIsBuilt()
    {
        startEditor(*qApp);
        QVERIFY(!Form1);
        auto seen = answerBox(QMessageBox::Ok);
        QTest::keyClicks(edit(), QStringLiteral("depot-yard"));
        QTest::keyClick(edit(), Qt::Key_Return);
        QVERIFY(seen->seen);
        QCOMPARE(seen->text, QStringLiteral("А вот и неправильно!!!"));
        QVERIFY(editorWhole());
        QVERIFY(!Form1->isVisible());
        QVERIFY(Form3->isVisible());
    }

    // Closing the dialog before its editor is built ends without building it.
    void closedBeforeTheEditorIsBuilt()
    {
        startEditor(*qApp);
        QSignalSpy closed(Form3, &TForm3::closed);
        Form3->close();
        QCOMPARE(closed.count(), 1);
        QTest::qWait(50);
        QVERIFY(!Form1);
    }

    // A map named on the command line is in the editor when it appears, with
    // its name kept for Save, whether the word came before the editor was
    // built or after.
    void mapOpensOnceTheWordIsIn_data()
    {
        QTest::addColumn<bool>("early");
        QTest::newRow("word after the editor was built") << false;
        QTest::newRow("word before") << true;
    }

    void mapOpensOnceTheWordIsIn()
    {
        QFETCH(bool, early);
        const QString name = dir.filePath(QStringLiteral("три уровня.mp"));
        const LevelSet map = numberedMap(3, 0);
        varlush::writeMap(map, name.toStdString());
        startEditor(*qApp, name);
        if (!early)
            QTRY_VERIFY(Form1);
        // Not before the word.
        QVERIFY(!Form1 || Form1->levels() == LevelSet());
        QTimer poll;
        const auto boxes = countBoxes(&poll);
        bool seen = false;
        LevelSet shown;
        enterTheWord([&] {
            seen = true;
            shown = Form1->levels();
        });
        QVERIFY(seen);
        QCOMPARE(*boxes, QStringList());
        LevelSet expected = map;
        expected.setMapFileName(name.toStdString());
        QVERIFY(shown == expected);
        QCOMPARE(Form1->cell(1, 1)->shownIndex(), map.Map(1, 1, 1));
        QCOMPARE(Form1->levelIndicator(), QStringLiteral("1"));
    }

    // A map that cannot be read: the error box over the shown editor, which
    // holds the empty map and no name.
    void mapThatCannotBeRead_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << "missing.mp"
                                 << "File not found.";
        QTest::newRow("shorter than a level") << "short.mp"
                                              << "Файл не является картой: он короче одного уровня (168 байт).";
        QTest::newRow("a folder") << "folder.mp"
                                  << "";
    }

    void mapThatCannotBeRead()
    {
        QFETCH(QString, file);
        QFETCH(QString, message);
        const QString name = dir.filePath(file);
        if (file == QLatin1String("short.mp")) {
            QFile part(name);
            QVERIFY(part.open(QIODevice::WriteOnly));
            part.write(QByteArray(100, '\1'));
        } else if (file == QLatin1String("folder.mp")) {
            QVERIFY(QDir(dir.path()).mkpath(file));
        }
        startEditor(*qApp, name);
        bool overEditor = false;
        auto seen = std::make_shared<SeenBox>();
        whenModal(
            [&, seen](QWidget *w) {
                auto *box = static_cast<QMessageBox *>(w);
                seen->seen = true;
                seen->title = box->windowTitle();
                seen->text = box->text();
                seen->icon = box->icon();
                overEditor = Form1->isVisible() && box->parentWidget() == Form1;
                box->button(QMessageBox::Ok)->click();
            },
            isMessageBox);
        LevelSet shown;
        enterTheWord([&] { shown = Form1->levels(); });
        QVERIFY(seen->seen);
        QVERIFY(overEditor);
        QCOMPARE(seen->icon, QMessageBox::Critical);
        QCOMPARE(seen->title, QGuiApplication::applicationDisplayName());
        if (!message.isEmpty())
            QCOMPARE(seen->text, message);
        QVERIFY(!seen->text.isEmpty());
        QVERIFY(shown == LevelSet());
    }
};

VARLUSH_GUI_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
