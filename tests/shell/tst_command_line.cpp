// The editor's command line: its own options, Qt's options let through, and
// the answers of the real program (streams and exit status).
#include "CommandLine.h"
#include "test_main.h"
#include "varlush_version.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// What one finished run of the editor left behind. exitCode starts at -1, and runEditor() leaves
// it so when the program could not start, ran out of time or crashed. The tests expect 0, 1 or 2,
// so such a run fails their first comparison instead of passing by chance.
struct Run {
    int exitCode = -1;
    QString out, err;
};

// Runs the real program to its end and returns its status and streams. It blocks, so it suits only
// command lines that are answered without a window; tests where the editor keeps running drive a
// QProcess themselves. An empty outputFile means that standard output is captured, an empty
// configHome that XDG_CONFIG_HOME is inherited.
Run runEditor(const QStringList &arguments, const QString &outputFile = QString(), const QByteArray &input = {},
              const QString &configHome = QString())
{
    // A local object on purpose: QProcess kills a program that still runs when it is destroyed, so
    // the early return after a timeout leaves no editor behind.
    QProcess process;
    // No display at all: these answers must not need one.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Removed from a copy of the environment, so the test's own display settings stay as they are.
    // QT_QPA_PLATFORM has to go too: with "offscreen" inherited from the test run, the editor
    // would need no display and the refusals could not be seen.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    if (!configHome.isEmpty())
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    process.setProcessEnvironment(env);
    // With a file set here, the output goes there directly and run.out stays empty; only the
    // status and standard error can then be checked.
    if (!outputFile.isEmpty())
        process.setStandardOutputFile(outputFile);
    process.start(QStringLiteral(VARLUSH_EDITOR_PATH), arguments);
    process.write(input);
    // Gives the program an end of input once everything written has been passed on. Without it, a
    // program reading standard input to its end would wait until the time limit. With empty input
    // it sees the end at once.
    process.closeWriteChannel();
    Run run;
    // waitForFinished() is false both for a program that never started and for one still running
    // after 20 seconds. The exit status is looked at separately, since a crash, such as an abort
    // inside Qt, also counts as finished but has no meaningful exit code.
    if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

} // namespace

// The tests work at two levels. Some call parseCommandLine(), missingDisplay() and
// unreachableDisplay() directly with made-up arguments; the others start the built editor and look
// at its status and streams, or at whether it is still running. A slot named X_data fills the
// table for the slot X, which Qt Test then calls once per row, so the columns and the QFETCH names
// and types must agree.
class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    // The rows are added through the three helpers below, one for each outcome: accepted without a
    // map, accepted with a map, and refused. Each helper fills the columns it does not take with
    // placeholders that parse() knows to pass over.
    void parse_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("flags");  // the options of ours that are set
        QTest::addColumn<QString>("map");    // the map to open, if any
        // Two values here look alike but differ: an empty list demands that Qt is given nothing
        // but the program's name, while a list holding one null string switches the comparison
        // off.
        QTest::addColumn<QStringList>("qt"); // what Qt is given after the program's name; null: not looked at
        QTest::addColumn<QString>("error");  // the telling part of the error, for wrong usage
        // For accepted lines without a map. The arguments handed to Qt are not compared in these
        // rows; they check that there is no error, that exactly the named flags are set and that
        // no map was found.
        auto right = [](const char *name, const QStringList &arguments, const char *flags) {
            QTest::newRow(name) << arguments << QString::fromUtf8(flags) << QString() << QStringList{QString()}
                                << QString();
        };
        // For accepted lines with a map. Here the arguments for Qt are compared exactly, which is
        // what shows that the map's name and "--" are kept out of them.
        auto map = [](const char *name, const QStringList &arguments, const char *flags, const char *map,
                      const QStringList &qt) {
            QTest::newRow(name) << arguments << QString::fromUtf8(flags) << QString::fromUtf8(map) << qt << QString();
        };
        // For refused lines. parse() stops after comparing the error, so the other columns are
        // never looked at, and nothing is promised about the remaining fields of a line with an
        // error.
        auto wrong = [](const char *name, const QStringList &arguments, const char *error) {
            QTest::newRow(name) << arguments << QString() << QString() << QStringList{QString()}
                                << QString::fromUtf8(error);
        };

        right("nothing", {}, "");
        right("--help", {"--help"}, "help");
        right("-h", {"-h"}, "help");
        right("--version", {"--version"}, "version");
        right("-v", {"-v"}, "version");
        right("--set-access-word", {"--set-access-word"}, "set");
        // The order in the flags column does not matter, as parse() only searches it for each
        // flag's name.
        right("help and version", {"-v", "--help"}, "help version");
        // Qt's options pass, with their values in every form Qt reads.
        right("-platform", {"-platform", "offscreen"}, "");
        right("--platform", {"--platform", "offscreen"}, "");
        right("-style NAME", {"-style", "fusion"}, "");
        right("-style=NAME", {"-style=fusion"}, "");
        right("--stylesheet=FILE", {"--stylesheet=a.qss"}, "");
        right("-session", {"-session", "10d2f3e8a1"}, "");
        right("flags of Qt", {"-reverse", "-widgetcount", "--nograb"}, "");
        right("-qmljsdebugger=", {"-qmljsdebugger=port:1234"}, "");
        right("X11's", {"-display", ":0", "-geometry", "+0+0", "-name", "x", "-title", "t"}, "");
        right("Qt's before ours", {"-platform", "offscreen", "--help"}, "help");
        right("Qt's after ours", {"--set-access-word", "-style", "fusion"}, "set");
        // The word after -platform is its value, whatever it looks like (as for Qt).
        right("value like an option", {"-platform", "--help"}, "");

        // The errors are compared whole, but without the "varlush-editor: " in front and the usage
        // hint behind; those belong to the running program and are checked in
        // wrongUsageOnStandardErrorWithStatusTwo().
        wrong("unknown long", {"--frobnicate"}, "неизвестный параметр «--frobnicate»");
        wrong("unknown short", {"-x"}, "неизвестный параметр «-x»");
        wrong("one-dash long of ours", {"-help"}, "неизвестный параметр «-help»");
        wrong("two-dash short of ours", {"--h"}, "неизвестный параметр «--h»");
        // A valid option before the unknown one does not end the parsing: the error still wins
        // over the help that was asked for.
        wrong("after a right one", {"-h", "--frobnicate"}, "неизвестный параметр «--frobnicate»");
        wrong("value for ours", {"--help=yes"}, "параметр «--help» не принимает значения");
        wrong("value for a flag of Qt", {"-reverse=1"}, "параметр «-reverse» не принимает значения");
        wrong("missing value", {"-platform"}, "после «-platform» нужно значение");
        wrong("missing value, two dashes", {"--style"}, "после «--style» нужно значение");
        wrong("-platform=", {"-platform=offscreen"}, "значение «-platform» пишется через пробел: -platform ЗНАЧЕНИЕ");
        wrong("-qmljsdebugger alone", {"-qmljsdebugger"},
              "параметр «-qmljsdebugger» пишется как -qmljsdebugger=ЗНАЧЕНИЕ");
        // One map, wherever it stands among Qt's options, and never given to Qt.
        map("a map", {"map.mp"}, "", "map.mp", {});
        // "fusion" is taken as the value of -style, so the first free word is "levels/a b.mp",
        // which becomes the map. The parsing then goes on, and -reverse after it still reaches Qt,
        // making three arguments for Qt in their old order.
        map("a map among Qt's options", {"-style", "fusion", "levels/a b.mp", "-reverse"}, "", "levels/a b.mp",
            {"-style", "fusion", "-reverse"});
        map("a Qt option's value is no map", {"-platform", "offscreen", "m.mp"}, "", "m.mp",
            {"-platform", "offscreen"});
        map("Qt's joined forms", {"-style=fusion", "-qmljsdebugger=port:1", "m.mp"}, "", "m.mp",
            {"-style=fusion", "-qmljsdebugger=port:1"});
        // After "--" the next word is a map whatever it looks like, so help must stay false here.
        // The "--" itself goes neither into the map nor to Qt.
        map("an option of ours after --", {"--", "--help"}, "", "--help", {});
        map("a Qt option after --", {"-style", "fusion", "--", "-reverse"}, "", "-reverse", {"-style", "fusion"});
        map("a dash after the map", {"--", "-x.mp"}, "", "-x.mp", {});
        map("./- for a file named -", {"./-"}, "", "./-", {});
        // Help and a map together are no error, unlike --set-access-word with a map further down,
        // where the map counts as one argument too many.
        map("with --help", {"--help", "m.mp"}, "help", "m.mp", {});
        wrong("two maps", {"a.mp", "b.mp"}, "лишний аргумент «b.mp»");
        wrong("two maps, the second after --", {"a.mp", "--", "-b.mp"}, "лишний аргумент «-b.mp»");
        wrong("a map for --set-access-word", {"--set-access-word", "m.mp"}, "лишний аргумент «m.mp»");
        wrong("an empty name", {""}, "пустое имя карты");
        wrong("a dash", {"-"}, "карту со стандартного ввода редактор не открывает (файл с именем «-» — это ./-)");
        wrong("a dash after --", {"--", "-"},
              "карту со стандартного ввода редактор не открывает (файл с именем «-» — это ./-)");
        wrong("an unknown option beside a map", {"m.mp", "--frobnicate"}, "неизвестный параметр «--frobnicate»");
        // The control characters of the argument must come out as visible text, so that printing
        // the message cannot make a terminal act on them. The argument holds the real bytes 1b and
        // 07; the expected text holds a backslash, an x and two digits for each.
        wrong("control characters", {"--\x1b]0;x\x07"}, "неизвестный параметр «--\\x1b]0;x\\x07»");
    }

    // Builds an argv as main() would get it, parses it and compares each field with the row.
    void parse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, flags);
        QFETCH(QString, map);
        QFETCH(QStringList, qt);
        QFETCH(QString, error);
        // Owns the characters that argv points into, so it is filled completely before the first
        // pointer is taken and must outlive the call to parseCommandLine().
        std::vector<QByteArray> bytes{QByteArray("varlush-editor")};
        for (const QString &a : arguments)
            bytes.push_back(a.toUtf8());
        std::vector<const char *> argv;
        for (const QByteArray &b : bytes)
            argv.push_back(b.constData());
        // As in a real argv, a null pointer follows the last argument and is not counted. For two
        // arguments the count passed below is 3, with the program's name, while argv holds 4
        // entries.
        argv.push_back(nullptr);

        const CommandLine line = parseCommandLine(int(bytes.size()), argv.data());
        // Compared first and for every row: an accepted line must have an empty error, and on a
        // surprise the failure shows the parser's own message.
        QCOMPARE(QString::fromStdString(line.error), error);
        if (!error.isEmpty())
            return;
        // Each flag is checked both ways, so a row with "help" also demands that version and
        // setAccessWord are false. The search by substring works because none of the three names
        // is contained in another; a new flag's name has to keep that so.
        QCOMPARE(line.help, flags.contains(QLatin1String("help")));
        QCOMPARE(line.version, flags.contains(QLatin1String("version")));
        QCOMPARE(line.setAccessWord, flags.contains(QLatin1String("set")));
        QCOMPARE(QString::fromStdString(line.map), map);
        // Guards the next line, since front() of an empty vector is undefined. The program's name
        // has to stay first because Qt, like main(), takes the first argument for it and not for
        // an option.
        QVERIFY(!line.qtArguments.empty());
        QCOMPARE(QString::fromStdString(line.qtArguments.front()), QStringLiteral("varlush-editor"));
        if (qt != QStringList{QString()}) {
            QStringList given;
            // Starts at 1 to leave out the program's name, which the rows do not list.
            for (std::size_t i = 1; i < line.qtArguments.size(); ++i)
                given << QString::fromStdString(line.qtArguments[i]);
            QCOMPARE(given, qt);
        }
    }

    // Help and version go to standard output with status 0, on a machine with
    // no display, whichever form is asked for.
    void helpAndVersionOnStandardOutput_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // The rows may stream plain literals into this column: Qt Test turns them into QString,
        // reading them as UTF-8.
        QTest::addColumn<QString>("firstLine");
        const QString usage = QStringLiteral("Использование: varlush-editor [ПАРАМЕТРЫ-QT] [--] [КАРТА.mp]");
        QTest::newRow("--help") << QStringList{"--help"} << usage;
        QTest::newRow("-h") << QStringList{"-h"} << usage;
        // Qt cannot start on a platform plugin that does not exist, so a status of 0 shows that
        // the help is answered before Qt is started with its options.
        QTest::newRow("--help beside a platform that is not there")
            << QStringList{"-platform", "nowhere", "--help"} << usage;
        QTest::newRow("--help beside a map") << QStringList{"--help", "levels.mp"} << usage;
        QTest::newRow("--version") << QStringList{"--version"} << "varlush-editor " VARLUSH_VERSION;
        QTest::newRow("-v") << QStringList{"-v"} << "varlush-editor " VARLUSH_VERSION;
    }

    void helpAndVersionOnStandardOutput()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, firstLine);
        const Run run = runEditor(arguments);
        QCOMPARE(run.exitCode, 0);
        // Nothing at all may appear on standard error, so even a warning beside a correct answer
        // fails the row.
        QCOMPARE(run.err, QString());
        QCOMPARE(run.out.section(QLatin1Char('\n'), 0, 0), firstLine);
        QVERIFY(run.out.endsWith(QLatin1Char('\n')));
        // The expected first line decides which answer is checked: the help has to name the
        // options and explain the map, the version text has to name the licence.
        if (firstLine.startsWith(QStringLiteral("Использование"))) {
            for (const char *option : {"--set-access-word", "--help", "--version", "-platform", "-style", "КАРТА"})
                QVERIFY2(run.out.contains(QString::fromUtf8(option)), option);
            // What a map on the command line does, and how one that begins with a dash is named.
            QVERIFY(run.out.contains(QStringLiteral("Если указана КАРТА, редактор открывает её")));
            QVERIFY(run.out.contains(QStringLiteral("после «--»")));
        } else {
            QVERIFY(run.out.contains(QLatin1String("GPL")));
        }
    }

    // The program reports the release the changelog begins with, read from
    // the source tree as the test runs (not from the header the program was
    // built with, which could only agree with itself).
    void versionIsTheChangelogsRelease()
    {
        QFile changelog(QStringLiteral(VARLUSH_CHANGELOG));
        QVERIFY(changelog.open(QIODevice::ReadOnly | QIODevice::Text));
        // MultilineOption lets ^ match at the start of any line, and match() returns the first
        // hit, so this finds the topmost release heading. "## 1.2.3 " followed by more text gives
        // "1.2.3"; a heading without three numbers and a space after them is passed over.
        const QRegularExpression heading(QStringLiteral("^## (\\d+\\.\\d+\\.\\d+) "),
                                         QRegularExpression::MultilineOption);
        const QRegularExpressionMatch release = heading.match(QString::fromUtf8(changelog.readAll()));
        // Without this check, a changelog with no matching heading would leave an empty version to
        // compare with, and the failure would seem to be the program's.
        QVERIFY(release.hasMatch());
        const Run run = runEditor({QStringLiteral("--version")});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out.section(QLatin1Char('\n'), 0, 0), QStringLiteral("varlush-editor ") + release.captured(1));
    }

    void wrongUsageOnStandardErrorWithStatusTwo_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown") << QStringList{"--frobnicate"}
                                 << "varlush-editor: неизвестный параметр «--frobnicate»\n";
        // Wrong usage is reported even when --help is there and comes first, so the whole line has
        // to be valid before help is answered.
        QTest::newRow("even beside --help")
            << QStringList{"--help", "--frobnicate"} << "varlush-editor: неизвестный параметр «--frobnicate»\n";
        QTest::newRow("missing value") << QStringList{"-style"} << "varlush-editor: после «-style» нужно значение\n";
        QTest::newRow("two maps") << QStringList{"a.mp", "b.mp"} << "varlush-editor: лишний аргумент «b.mp»\n";
        QTest::newRow("standard input")
            << QStringList{"-"}
            << "varlush-editor: карту со стандартного ввода редактор не открывает (файл с именем «-» — это ./-)\n";
    }

    void wrongUsageOnStandardErrorWithStatusTwo()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        const Run run = runEditor(arguments);
        // Status 2 is kept for a wrong command line; failures of a correct one, such as a missing
        // display or unwritable output, give 1.
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.out, QString());
        // Only the beginning is compared, because a usage hint follows the message; the two lines
        // below check the parts of it that matter.
        QVERIFY2(run.err.startsWith(message), qPrintable(run.err));
        QVERIFY(run.err.contains(QLatin1String("--set-access-word")));
        QVERIFY(run.err.contains(QLatin1String("varlush-editor --help")));
    }

    // Help that cannot be written is a failure, not a quiet success.
    void helpToAFullDiskFails()
    {
        // The device opens normally but refuses each write for want of space, which stands in for
        // a full disk. Systems without it skip the test.
        if (!QFile::exists(QStringLiteral("/dev/full")))
            QSKIP("no /dev/full here");
        const Run run = runEditor({QStringLiteral("--help")}, QStringLiteral("/dev/full"));
        // Output is often buffered, so a failed write may come to light only when the buffer is
        // flushed. The status has to reflect that as well.
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.err, QStringLiteral("varlush-editor: стандартный вывод: Disk full\n"));
    }

    // Whether a display is there for the platform Qt would start on, before Qt
    // is asked (it aborts without one).
    void missingDisplay_data()
    {
        QTest::addColumn<QStringList>("qt"); // Qt's options
        QTest::addColumn<QString>("qpa");    // QT_QPA_PLATFORM; null: not set
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("wayland");
        QTest::addColumn<bool>("missing");
        // A null string stands for a variable that is not set and reaches the function as a null
        // pointer. The literal "" in the rows below is a variable that is set but empty; both have
        // to count as no display.
        const QString unset;
        QTest::newRow("nothing") << QStringList{} << unset << unset << unset << true;
        QTest::newRow("empty variables") << QStringList{} << ""
                                         << ""
                                         << "" << true;
        QTest::newRow("X11") << QStringList{} << unset << ":0" << unset << false;
        QTest::newRow("Wayland") << QStringList{} << unset << unset << "wayland-0" << false;
        // Once a platform is named, only its own display counts: WAYLAND_DISPLAY is set here, but
        // xcb cannot use it. The next row is the same the other way round.
        QTest::newRow("xcb without DISPLAY") << QStringList{} << "xcb" << unset << "wayland-0" << true;
        QTest::newRow("wayland without WAYLAND_DISPLAY") << QStringList{} << "wayland"
                                                         << ":0" << unset << true;
        QTest::newRow("wayland-egl") << QStringList{} << "wayland-egl" << unset << "w" << false;
        QTest::newRow("offscreen") << QStringList{} << "offscreen" << unset << unset << false;
        // What follows the colon are options for the platform and no part of its name. A vnc
        // platform needs neither variable.
        QTest::newRow("vnc with options") << QStringList{} << "vnc:size=800x600" << unset << unset << false;
        // One usable platform in the list is enough: wayland has no WAYLAND_DISPLAY, but xcb finds
        // DISPLAY=:1, so nothing is missing. The next row has neither, and "xcb:nograb" still
        // counts as xcb.
        QTest::newRow("a list, the second there") << QStringList{} << "wayland;xcb"
                                                  << ":1" << unset << false;
        QTest::newRow("a list, none there") << QStringList{} << "wayland;xcb:nograb" << unset << unset << true;
        QTest::newRow("-platform offscreen")
            << QStringList{"-platform", "offscreen"} << unset << unset << unset << false;
        // The option replaces the variable rather than adding to it. If offscreen from the
        // variable still counted, nothing would be missing.
        QTest::newRow("--platform over the variable")
            << QStringList{"--platform", "xcb"} << "offscreen" << unset << unset << true;
        QTest::newRow("the last -platform")
            << QStringList{"-platform", "offscreen", "-platform", "xcb"} << unset << unset << unset << true;
        // The option alone takes the place of DISPLAY, so an unset variable must not lead to a
        // refusal here.
        QTest::newRow("-display for xcb") << QStringList{"-display", ":3"} << unset << unset << unset << false;
        QTest::newRow("a value is no option")
            << QStringList{"-style", "fusion", "-title", "x"} << unset << unset << unset << true;
    }
    void missingDisplay()
    {
        QFETCH(QStringList, qt);
        QFETCH(QString, qpa);
        QFETCH(QString, display);
        QFETCH(QString, wayland);
        QFETCH(bool, missing);
        std::vector<std::string> arguments{"varlush-editor"};
        for (const QString &a : qt)
            arguments.push_back(a.toStdString());
        // Named variables, because the pointers passed below point into them and have to stay
        // valid during the call.
        const QByteArray q = qpa.toUtf8(), d = display.toUtf8(), w = wayland.toUtf8();
        // The leading :: is needed, as inside the class the plain name means this slot and hides
        // the function under test. An empty result means that a display is there or none is
        // needed.
        const std::string line =
            ::missingDisplay(arguments, qpa.isNull() ? nullptr : q.constData(),
                             display.isNull() ? nullptr : d.constData(), wayland.isNull() ? nullptr : w.constData());
        // Only whether there is a message is compared; withoutADisplay() checks how it begins.
        QCOMPARE(!line.empty(), missing);
    }

    // Without a display the editor says so in one line and exits with 1;
    // what needs none still works.
    void withoutADisplay()
    {
        const Run run = runEditor({});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out, QString());
        QVERIFY2(run.err.startsWith(QStringLiteral("varlush-editor: нет дисплея")), qPrintable(run.err));
        // One line break in all, and the text ends with it: together these mean exactly one line,
        // with no second message from Qt beside it.
        QCOMPARE(run.err.count(QLatin1Char('\n')), 1);
        QVERIFY(run.err.endsWith(QLatin1Char('\n')));
        // The file need not exist. The same text as without a map shows that the display is
        // checked first and that nothing is said about the map.
        const Run withMap = runEditor({QStringLiteral("levels.mp")});
        QCOMPARE(withMap.exitCode, 1);
        QCOMPARE(withMap.err, run.err);

        // A configuration folder of its own, removed at the end, so that setting a word here does
        // not touch the settings of whoever runs the tests.
        QTemporaryDir config;
        const Run word = runEditor({QStringLiteral("--set-access-word")}, QString(), "Новое слово\n", config.path());
        QVERIFY2(word.exitCode == 0, qPrintable(word.err));
        QVERIFY(!word.err.contains(QStringLiteral("дисплея")));
    }

    // A display that is named but does not answer: one line, status 1, not
    // Qt's abort. The line names the display Qt was asked for: -display
    // (either spelling, the last one) over DISPLAY.
    void aDisplayThatDoesNotAnswer_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("named");
        // The display numbers are high ones on which no server is expected. They differ between
        // the rows, so the number in the message tells which setting was used.
        QTest::newRow("DISPLAY") << QStringList{} << "DISPLAY=:9731";
        QTest::newRow("-display over DISPLAY") << QStringList{"-display", ":9732"} << "-display :9732";
        QTest::newRow("--display over DISPLAY") << QStringList{"--display", ":9733"} << "--display :9733";
        QTest::newRow("the last -display")
            << QStringList{"-display", ":9734", "--display", ":9735"} << "--display :9735";
        QTest::newRow("-display with -platform xcb")
            << QStringList{"-platform", "xcb", "-display", ":9736"} << "-display :9736";
    }
    void aDisplayThatDoesNotAnswer()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, named);
        // runEditor() cannot be used here, since it removes DISPLAY and the editor would then stop
        // at the missing display, before trying to connect.
        QProcess editor;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        // Set for every row, also for those with -display, so that the option has something to win
        // against.
        env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":9731"));
        editor.setProcessEnvironment(env);
        editor.start(QStringLiteral(VARLUSH_EDITOR_PATH), arguments);
        QVERIFY(editor.waitForFinished(20000));
        // An abort inside Qt would show here as a crash. It is checked before the exit code, which
        // means nothing after a crash.
        QCOMPARE(editor.exitStatus(), QProcess::NormalExit);
        QCOMPARE(editor.exitCode(), 1);
        const QString err = QString::fromUtf8(editor.readAllStandardError());
        // The whole of standard error is compared, so Qt's own complaints about the connection
        // must not appear beside the editor's line.
        QCOMPARE(
            err,
            QStringLiteral("varlush-editor: не удаётся подключиться к дисплею (%1): окно показать негде\n").arg(named));
    }

    // Which display the line names, for the platforms Qt would try in turn:
    // X11's (-display, else DISPLAY) and Wayland's (WAYLAND_DISPLAY).
    void unreachableDisplay_data()
    {
        QTest::addColumn<QStringList>("qt"); // Qt's options
        QTest::addColumn<QString>("qpa");    // QT_QPA_PLATFORM; null: not set
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("wayland");
        QTest::addColumn<QString>("named"); // between the brackets; empty: no brackets
        const QString unset;
        QTest::newRow("DISPLAY") << QStringList{} << unset << ":1" << unset << "DISPLAY=:1";
        // With no platform named, both kinds of display are candidates and both are listed, X11's
        // first. When a platform list is given, as in a later row, its order decides instead.
        QTest::newRow("both variables") << QStringList{} << unset << ":1"
                                        << "wayland-0"
                                        << "DISPLAY=:1, WAYLAND_DISPLAY=wayland-0";
        QTest::newRow("-display over DISPLAY")
            << QStringList{"-display", ":98"} << unset << ":1" << unset << "-display :98";
        QTest::newRow("-display without DISPLAY")
            << QStringList{"-display", ":98"} << unset << unset << unset << "-display :98";
        QTest::newRow("--display and Wayland") << QStringList{"--display", ":98"} << unset << ":1"
                                               << "wayland-0"
                                               << "--display :98, WAYLAND_DISPLAY=wayland-0";
        QTest::newRow("the last -display")
            << QStringList{"-display", ":5", "-display", ":6"} << unset << ":1" << unset << "-display :6";
        // -display is dropped because xcb is not among the platforms to try, and DISPLAY=:1 goes
        // unnamed for the same reason.
        QTest::newRow("-display is X11's: not for Wayland")
            << QStringList{"-platform", "wayland", "-display", ":98"} << unset << ":1"
            << "wayland-0"
            << "WAYLAND_DISPLAY=wayland-0";
        QTest::newRow("QT_QPA_PLATFORM=xcb") << QStringList{"-display", ":98"} << "xcb"
                                             << ":1"
                                             << "wayland-0"
                                             << "-display :98";
        QTest::newRow("a list, in its order") << QStringList{} << "wayland;xcb:nograb"
                                              << ":1"
                                              << "wayland-0"
                                              << "WAYLAND_DISPLAY=wayland-0, DISPLAY=:1";
        QTest::newRow("nothing named") << QStringList{} << unset << unset << unset << "";
        // -title takes "-display" as its value and -style takes ":98", so no display option is
        // left and the variable is named. A plain search for the word "-display" would get this
        // wrong.
        QTest::newRow("a value is no option")
            << QStringList{"-title", "-display", "-style", ":98"} << unset << ":1" << unset << "DISPLAY=:1";
    }
    void unreachableDisplay()
    {
        QFETCH(QStringList, qt);
        QFETCH(QString, qpa);
        QFETCH(QString, display);
        QFETCH(QString, wayland);
        QFETCH(QString, named);
        std::vector<std::string> arguments{"varlush-editor"};
        for (const QString &a : qt)
            arguments.push_back(a.toStdString());
        const QByteArray q = qpa.toUtf8(), d = display.toUtf8(), w = wayland.toUtf8();
        const std::string line = ::unreachableDisplay(arguments, qpa.isNull() ? nullptr : q.constData(),
                                                      display.isNull() ? nullptr : d.constData(),
                                                      wayland.isNull() ? nullptr : w.constData());
        // The space before the bracket belongs to the optional part, so with nothing named the
        // colon follows the word directly. The function returns the line without a line break,
        // which the running program adds.
        const QString where = named.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(named);
        QCOMPARE(QString::fromStdString(line),
                 QStringLiteral("varlush-editor: не удаётся подключиться к дисплею%1: окно показать негде").arg(where));
    }

    // -platform offscreen needs no display: the editor starts (the access
    // dialog waits), without DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM.
    void offscreenNeedsNoDisplay()
    {
        QProcess editor;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        editor.setProcessEnvironment(env);
        editor.start(QStringLiteral(VARLUSH_EDITOR_PATH), {QStringLiteral("-platform"), QStringLiteral("offscreen")});
        QVERIFY(editor.waitForStarted(20000));
        // Here running out of time is the success: an editor that still runs after 1.5 seconds has
        // got past its checks. The result is kept before kill(), which would make the process
        // finish in any case. An early crash counts as ended too and fails the test.
        const bool ended = editor.waitForFinished(1500);
        editor.kill();
        // Waits for the killed process to be gone, so that what it wrote to standard error is
        // complete for the failure message.
        editor.waitForFinished(5000);
        QVERIFY2(!ended, editor.readAllStandardError().constData());
    }

    // With Qt's options the editor starts as usual (the access dialog waits).
    void qtOptionsStartTheEditor()
    {
        QProcess editor;
        // One option of each form: a value as a separate word, a value joined with "=", a flag
        // without a value, and a two-dash spelling. The environment is inherited here, but
        // -platform offscreen makes the test independent of any display.
        editor.start(QStringLiteral(VARLUSH_EDITOR_PATH),
                     {QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("-style=fusion"),
                      QStringLiteral("-reverse"), QStringLiteral("--qwindowtitle"), QStringLiteral("x")});
        QVERIFY(editor.waitForStarted(20000));
        const bool ended = editor.waitForFinished(1500);
        editor.kill();
        editor.waitForFinished(5000);
        QVERIFY2(!ended, editor.readAllStandardError().constData());
    }

    // The style sheets to look at are the values of the style sheet options,
    // in every spelling, and nothing that is another option's value.
    void styleSheetsAreTheOptionsValues_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("styleSheets");
        QTest::newRow("-stylesheet FILE") << QStringList{"-stylesheet", "a.qss"} << QStringList{"a.qss"};
        QTest::newRow("--stylesheet=FILE") << QStringList{"--stylesheet=b.qss"} << QStringList{"b.qss"};
        // Both sheets are found in the order given, though their spellings differ and another
        // option stands between them.
        QTest::newRow("every one") << QStringList{"-stylesheet=a", "-reverse", "--stylesheet", "b"}
                                   << QStringList{"a", "b"};
        // -platform takes "-stylesheet=x" as its value and -name takes "-stylesheet", so no style
        // sheet is left, although both words look like the option.
        QTest::newRow("another option's value")
            << QStringList{"-platform", "-stylesheet=x", "-name", "-stylesheet"} << QStringList{};
        QTest::newRow("a map after --") << QStringList{"--", "-stylesheet=x"} << QStringList{};
    }

    void styleSheetsAreTheOptionsValues()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, styleSheets);
        std::vector<QByteArray> bytes{QByteArray("varlush-editor")};
        for (const QString &a : arguments)
            bytes.push_back(a.toUtf8());
        std::vector<const char *> argv;
        for (const QByteArray &b : bytes)
            argv.push_back(b.constData());
        argv.push_back(nullptr);
        const CommandLine line = parseCommandLine(int(bytes.size()), argv.data());
        // A refused line would also have an empty list, and the rows that expect none could then
        // pass for the wrong reason.
        QVERIFY2(line.error.empty(), line.error.c_str());
        QStringList found;
        for (const std::string &sheet : line.styleSheets)
            found << QString::fromStdString(sheet);
        QCOMPARE(found, styleSheets);
    }

    // A style sheet that is no regular file of at most 1 MB is refused in
    // one line with status 2, before Qt reads it (Qt reads whatever it is
    // given whole: /dev/zero until memory runs out, a FIFO for ever). Run
    // without a display, a style sheet let through would end in the display's
    // refusal (status 1) instead of hanging the test.
    void styleSheetOnlyFromAFile_data()
    {
        // A spelling that ends in "=" is joined with the path into one argument; the others get
        // the path as a second one. The rows mix spellings and kinds so that the check is seen to
        // work for all four.
        QTest::addColumn<QString>("spelling"); // -stylesheet, --stylesheet, -stylesheet=, --stylesheet=
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("why");
        QTest::newRow("/dev/zero") << "-stylesheet"
                                   << "/dev/zero"
                                   << "это устройство, а не файл";
        QTest::newRow("FIFO") << "--stylesheet"
                              << "fifo"
                              << "это именованный канал, а не файл";
        QTest::newRow("FIFO, joined") << "-stylesheet="
                                      << "fifo"
                                      << "это именованный канал, а не файл";
        QTest::newRow("folder") << "--stylesheet="
                                << "folder"
                                << "это папка, а не файл";
        QTest::newRow("missing") << "-stylesheet"
                                 << "missing"
                                 << "File not found";
        QTest::newRow("2 MB") << "-stylesheet="
                              << "large"
                              << "файл больше 1 МБ, а таблица стилей не бывает такой большой";
        // The message names the pipe, so it is the link's target that is judged and not the link.
        QTest::newRow("link to a FIFO") << "-stylesheet"
                                        << "fifo link"
                                        << "это именованный канал, а не файл";
    }

    void styleSheetOnlyFromAFile()
    {
        QFETCH(QString, spelling);
        QFETCH(QString, kind);
        QFETCH(QString, why);
        QTemporaryDir dir;
        // The same path becomes a folder, a large file or a link, according to the row. For
        // "missing" nothing is made there, so it names a file that does not exist.
        QString path = dir.filePath(QStringLiteral("style.qss"));
        if (kind == QLatin1String("/dev/zero")) {
            path = kind;
        } else if (kind == QLatin1String("fifo") || kind == QLatin1String("fifo link")) {
            const QString fifo = dir.filePath(QStringLiteral("fifo"));
            // Nobody ever writes to this pipe, so opening it for reading in the ordinary way would
            // block. The editor has to find out what it is without such an open.
            QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
            if (kind == QLatin1String("fifo"))
                path = fifo;
            else
                QVERIFY(QFile::link(fifo, path));
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(path));
        } else if (kind == QLatin1String("large")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            const QByteArray rule = "QWidget { color: black; }\n";
            // Writes whole rules of 26 bytes until 2 MB are reached: 80,660 of them, 2,097,160
            // bytes. The content is a valid style sheet, so only its size can be the reason for
            // the refusal. The file is closed at the end of this block, before the editor starts.
            for (qint64 written = 0; written < 2 * 1024 * 1024; written += rule.size())
                QCOMPARE(file.write(rule), rule.size());
        }
        const QStringList arguments =
            spelling.endsWith(QLatin1Char('=')) ? QStringList{spelling + path} : QStringList{spelling, path};
        QElapsedTimer clock;
        clock.start();
        const Run run = runEditor(arguments);
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.out, QString());
        // Giving both values to one arg() call fills them in together, so a percent sign in the
        // path could not be mistaken for a placeholder.
        QCOMPARE(run.err, QStringLiteral("varlush-editor: таблица стилей «%1»: %2\n").arg(path, why));
        // A real hang already fails above, where runEditor() gives up after 20 seconds and leaves
        // -1. This catches a refusal that comes, but only after much reading.
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    }

    // A small style sheet still reaches Qt: the editor starts with it (the
    // access dialog waits), and nothing is said about it.
    void styleSheetFromASmallFile()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("style.qss")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("QLineEdit { background: yellow; }\n");
        // Closed before the editor starts, so that the rule has left the buffer and the editor
        // does not find an empty file.
        file.close();
        for (const QStringList &spelling : {QStringList{QStringLiteral("-stylesheet"), file.fileName()},
                                            QStringList{QStringLiteral("--stylesheet=") + file.fileName()}}) {
            QProcess editor;
            editor.start(QStringLiteral(VARLUSH_EDITOR_PATH),
                         QStringList{QStringLiteral("-platform"), QStringLiteral("offscreen")} + spelling);
            QVERIFY(editor.waitForStarted(20000));
            const bool ended = editor.waitForFinished(1500);
            editor.kill();
            editor.waitForFinished(5000);
            const QByteArray err = editor.readAllStandardError();
            QVERIFY2(!ended, err.constData());
            // Looks for the words with which the refusals above begin. Other output, such as a
            // warning from Qt, is allowed.
            QVERIFY2(!err.contains("таблица стилей"), err.constData());
        }
    }

    // With a map, readable or not, the program starts as usual: the map is
    // looked at only once the word is in (tst_startup, tst_desktop).
    void aMapStartsTheEditor_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("a map") << QStringList{"-platform", "offscreen", "levels.mp"};
        QTest::newRow("a missing map") << QStringList{"-platform", "offscreen", "/nonexistent/levels.mp"};
        // Here "-reverse" is the name of a map that does not exist, not Qt's flag, so this is also
        // a start with a missing map.
        QTest::newRow("a dash after --") << QStringList{"-platform", "offscreen", "--", "-reverse"};
    }

    void aMapStartsTheEditor()
    {
        QFETCH(QStringList, arguments);
        QTemporaryDir dir;
        QFile map(dir.filePath(QStringLiteral("levels.mp")));
        QVERIFY(map.open(QIODevice::WriteOnly));
        map.write(QByteArray(168, '\0'));
        map.close();
        QProcess editor;
        // The rows name "levels.mp" without a folder, so the editor has to run where the file was
        // just made. Otherwise the first row would quietly test a missing map as well.
        editor.setWorkingDirectory(dir.path());
        editor.start(QStringLiteral(VARLUSH_EDITOR_PATH), arguments);
        QVERIFY(editor.waitForStarted(20000));
        const bool ended = editor.waitForFinished(1500);
        editor.kill();
        editor.waitForFinished(5000);
        QVERIFY2(!ended, editor.readAllStandardError().constData());
    }
};

// The include after this line brings in the code moc generates for the class. It is needed because
// a class with Q_OBJECT is declared in a source file here, and it has to come after the class.
VARLUSH_GUI_TEST_MAIN(TestCommandLine)
#include "tst_command_line.moc"
