// The editor's command line: its own options, Qt's options let through, and
// the answers of the real program (streams and exit status).
#include "CommandLine.h"
#include "test_main.h"
#include "varlush_version.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QtTest>

namespace {

// exitCode stays at -1 unless the process ended normally, so a failed start, a crash or a timeout
// can't pass for the statuses 0, 1 and 2 that the tests expect.
struct Run {
    int exitCode = -1;
    QString out, err;
};

// Runs the real program to its end and collects its status and both streams, decoded as UTF-8.
// With outputFile set, standard output goes to that file instead and Run::out stays empty.
Run runEditor(const QStringList &arguments, const QString &outputFile = QString())
{
    QProcess process;
    // No display at all: these answers must not need one.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child would otherwise inherit these from whoever runs the tests, and a platform set
    // there could hide a need for a display.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    process.setProcessEnvironment(env);
    if (!outputFile.isEmpty())
        process.setStandardOutputFile(outputFile);
    process.start(QStringLiteral(VARLUSH_EDITOR_PATH), arguments);
    Run run;
    // waitForFinished() also returns false when the program could not be started or is still
    // running after 20 seconds. A process still running is killed by QProcess's destructor on
    // return.
    if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    // Each row fills either flags or error and leaves the other empty. Qt Test hands the rows to
    // parse() one at a time, matching the two by the _data suffix.
    void parse_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("flags"); // the options of ours that are set
        QTest::addColumn<QString>("error"); // the telling part of the error, for wrong usage
        auto right = [](const char *name, const QStringList &arguments, const char *flags) {
            QTest::newRow(name) << arguments << QString::fromUtf8(flags) << QString();
        };
        auto wrong = [](const char *name, const QStringList &arguments, const char *error) {
            QTest::newRow(name) << arguments << QString() << QString::fromUtf8(error);
        };

        // Empty flags still check something: parse() then requires all three options to be off.
        right("nothing", {}, "");
        right("--help", {"--help"}, "help");
        right("-h", {"-h"}, "help");
        right("--version", {"--version"}, "version");
        right("-v", {"-v"}, "version");
        right("--set-access-word", {"--set-access-word"}, "set");
        // The order of words in flags is free, since parse() only looks for each word in the
        // string.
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

        wrong("unknown long", {"--frobnicate"}, "неизвестный параметр «--frobnicate»");
        wrong("unknown short", {"-x"}, "неизвестный параметр «-x»");
        wrong("one-dash long of ours", {"-help"}, "неизвестный параметр «-help»");
        wrong("two-dash short of ours", {"--h"}, "неизвестный параметр «--h»");
        // A valid -h does not end the parsing; the wrong option after it is still reported.
        wrong("after a right one", {"-h", "--frobnicate"}, "неизвестный параметр «--frobnicate»");
        wrong("value for ours", {"--help=yes"}, "параметр «--help» не принимает значения");
        wrong("value for a flag of Qt", {"-reverse=1"}, "параметр «-reverse» не принимает значения");
        wrong("missing value", {"-platform"}, "после «-platform» нужно значение");
        wrong("missing value, two dashes", {"--style"}, "после «--style» нужно значение");
        // Unlike -style, which takes both forms above, -platform accepts its value only as a
        // separate argument.
        wrong("-platform=", {"-platform=offscreen"}, "значение «-platform» пишется через пробел: -platform ЗНАЧЕНИЕ");
        wrong("-qmljsdebugger alone", {"-qmljsdebugger"}, "параметр «-qmljsdebugger» пишется как -qmljsdebugger=ЗНАЧЕНИЕ");
        wrong("a file", {"map.mp"}, "лишний аргумент «map.mp»");
        wrong("a dash", {"-"}, "лишний аргумент «-»");
        // The -- itself is accepted, but what follows is a plain argument even if it looks like an
        // option, and plain arguments are refused.
        wrong("an option after --", {"--", "--help"}, "лишний аргумент «--help»");
        // The argument holds real ESC and BEL bytes; the expected message has them spelled out as
        // visible \x1b and \x07, so they never reach the terminal raw.
        wrong("control characters", {"--\x1b]0;x\x07"}, "неизвестный параметр «--\\x1b]0;x\\x07»");
    }

    // Rebuilds a C-style argument array from the row and calls the parser directly, without
    // starting the program.
    void parse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, flags);
        QFETCH(QString, error);
        // The first entry stands for the program name, as in main().
        std::vector<QByteArray> bytes{QByteArray("varlush-editor")};
        for (const QString &a : arguments)
            bytes.push_back(a.toUtf8());
        // These pointers lead into the strings held by bytes, which must therefore stay alive and
        // unchanged until the parser has returned.
        std::vector<const char *> argv;
        for (const QByteArray &b : bytes)
            argv.push_back(b.constData());
        // The closing null is not counted, as with main(): for -platform offscreen the count is 3
        // and the array has 4 entries.
        argv.push_back(nullptr);

        const CommandLine line = parseCommandLine(int(bytes.size()), argv.data());
        // The whole text is compared, so a row that expects no error also fails here on an
        // unexpected one.
        QCOMPARE(QString::fromStdString(line.error), error);
        if (!error.isEmpty())
            return;
        // These are substring searches, so the word for a new flag must not contain, or be
        // contained in, another one.
        QCOMPARE(line.help, flags.contains(QLatin1String("help")));
        QCOMPARE(line.version, flags.contains(QLatin1String("version")));
        QCOMPARE(line.setAccessWord, flags.contains(QLatin1String("set")));
    }

    // Help and version go to standard output with status 0, on a machine with
    // no display, whichever form is asked for.
    void helpAndVersionOnStandardOutput_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("firstLine");
        QTest::newRow("--help") << QStringList{"--help"} << "Использование: varlush-editor [ПАРАМЕТРЫ-QT]";
        QTest::newRow("-h") << QStringList{"-h"} << "Использование: varlush-editor [ПАРАМЕТРЫ-QT]";
        // Passes only if help is answered before Qt tries to load the platform, as a missing one
        // would end the program.
        QTest::newRow("--help beside a platform that is not there")
            << QStringList{"-platform", "nowhere", "--help"} << "Использование: varlush-editor [ПАРАМЕТРЫ-QT]";
        QTest::newRow("--version") << QStringList{"--version"} << "varlush-editor " VARLUSH_VERSION;
        QTest::newRow("-v") << QStringList{"-v"} << "varlush-editor " VARLUSH_VERSION;
    }

    void helpAndVersionOnStandardOutput()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, firstLine);
        const Run run = runEditor(arguments);
        QCOMPARE(run.exitCode, 0);
        // Even a stray warning on standard error fails the row.
        QCOMPARE(run.err, QString());
        QCOMPARE(run.out.section(QLatin1Char('\n'), 0, 0), firstLine);
        QVERIFY(run.out.endsWith(QLatin1Char('\n')));
        // The first line tells which answer was asked for: help has to name these options, version
        // has to mention the GPL.
        if (firstLine.startsWith(QStringLiteral("Использование"))) {
            for (const char *option : {"--set-access-word", "--help", "--version", "-platform", "-style"})
                QVERIFY2(run.out.contains(QLatin1String(option)), option);
        } else {
            QVERIFY(run.out.contains(QLatin1String("GPL")));
        }
    }

    void versionIsTheProjectVersion()
    {
        // Exactly three numeric parts: 1.2.3 matches, 1.2 and 1.2.3-rc1 do not.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+$"))
                    .match(QStringLiteral(VARLUSH_VERSION))
                    .hasMatch());
        QCOMPARE(QStringLiteral(VARLUSH_VERSION), QStringLiteral(VARLUSH_PROJECT_VERSION));
    }

    void wrongUsageOnStandardErrorWithStatusTwo_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown") << QStringList{"--frobnicate"}
                                 << "varlush-editor: неизвестный параметр «--frobnicate»\n";
        // Wrong usage wins over help, even when --help comes first.
        QTest::newRow("even beside --help") << QStringList{"--help", "--frobnicate"}
                                            << "varlush-editor: неизвестный параметр «--frobnicate»\n";
        QTest::newRow("missing value") << QStringList{"-style"}
                                       << "varlush-editor: после «-style» нужно значение\n";
    }

    void wrongUsageOnStandardErrorWithStatusTwo()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        const Run run = runEditor(arguments);
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.out, QString());
        // Only the start is compared, because a usage hint follows the message; the next two
        // checks look for its parts.
        QVERIFY2(run.err.startsWith(message), qPrintable(run.err));
        QVERIFY(run.err.contains(QLatin1String("--set-access-word")));
        QVERIFY(run.err.contains(QLatin1String("varlush-editor --help")));
    }

    // Help that cannot be written is a failure, not a quiet success.
    void helpToAFullDiskFails()
    {
        // Every write to this Linux device fails as if the disk were full.
        if (!QFile::exists(QStringLiteral("/dev/full")))
            QSKIP("no /dev/full here");
        const Run run = runEditor({QStringLiteral("--help")}, QStringLiteral("/dev/full"));
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.err, QStringLiteral("varlush-editor: стандартный вывод: Disk full\n"));
    }

    // With Qt's options the editor starts as usual (the access dialog waits).
    void qtOptionsStartTheEditor()
    {
        // runEditor() does not fit here, as it waits for the program to end, while this one is
        // expected to keep running.
        QProcess editor;
        editor.start(QStringLiteral(VARLUSH_EDITOR_PATH),
                     {QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("-style=fusion"),
                      QStringLiteral("-reverse"), QStringLiteral("--qwindowtitle"), QStringLiteral("x")});
        QVERIFY(editor.waitForStarted(20000));
        // Running out of time is the good outcome: false means the editor was still up after 1.5
        // seconds. Had it refused an option, it would have ended with status 2 by then.
        const bool ended = editor.waitForFinished(1500);
        // Stopped before the check, since a failing QVERIFY2 returns from the function at once.
        editor.kill();
        editor.waitForFinished(5000);
        QVERIFY2(!ended, editor.readAllStandardError().constData());
    }
};

VARLUSH_GUI_TEST_MAIN(TestCommandLine)
#include "tst_command_line.moc"
