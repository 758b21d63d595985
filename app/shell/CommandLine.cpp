#include "CommandLine.h"

#include "Console.h"
#include "errors.h"
#include "printable.h"
#include "varlush_version.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace {
// Through the parent's console on Windows (Console.h), as bytes elsewhere.
bool print(std::FILE *stream, std::string_view text)
{
    return writeStandard(stream, text);
}
} // namespace

// Read by hand rather than with QCommandLineParser: that one needs to be told
// every option of Qt's to let it pass, and then still reports its errors only
// in English, while the editor speaks Russian.

namespace {

// The editor's own options: long ones with two dashes, short ones with one.
struct OwnOption {
    std::string_view name;
    char shortName;
    bool CommandLine::*flag;
};
constexpr OwnOption ownOptions[] = {
    {"help", 'h', &CommandLine::help},
    {"version", 'v', &CommandLine::version},
    {"set-access-word", 0, &CommandLine::setAccessWord},
};

// Qt's own options as QGuiApplication, QApplication and the X11 platform of
// Qt 6 take them out of argv, with one dash or two: their value comes as the
// next word ("-platform offscreen"), as that or after "=" ("-style=fusion"),
// only after "=" ("-qmljsdebugger=port:1234"), or not at all ("-reverse").
enum class QtValue { None, Next, NextOrJoined, Joined };
struct QtOption {
    std::string_view name;
    QtValue value;
};
constexpr QtOption qtOptions[] = {
    {"platform", QtValue::Next},
    {"platformpluginpath", QtValue::Next},
    {"platformtheme", QtValue::Next},
    {"plugin", QtValue::Next},
    {"qwindowgeometry", QtValue::Next},
    {"qwindowicon", QtValue::Next},
    {"qwindowtitle", QtValue::Next},
    {"session", QtValue::Next}, // a session manager restarts the program with it
    {"style", QtValue::NextOrJoined},
    {"stylesheet", QtValue::NextOrJoined},
    {"reverse", QtValue::None},
    {"widgetcount", QtValue::None},
    {"testability", QtValue::None},
    {"qmljsdebugger", QtValue::Joined},
    // The X11 platform's.
    {"display", QtValue::Next},
    {"geometry", QtValue::Next},
    {"title", QtValue::Next},
    {"icon", QtValue::Next},
    {"name", QtValue::Next},
    {"visual", QtValue::Next},
    {"nograb", QtValue::None},
    {"dograb", QtValue::None},
};

} // namespace

CommandLine parseCommandLine(int argc, const char *const argv[])
{
    CommandLine result;
    result.qtArguments.emplace_back(argc > 0 ? argv[0] : "varlush-editor");
    bool onlyOperands = false;
    for (int i = 1; i < argc && result.error.empty(); ++i) {
        const std::string_view arg = argv[i];
        if (onlyOperands || arg.size() < 2 || arg[0] != '-') {
            result.operands.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyOperands = true;
            continue;
        }
        const bool twoDashes = arg[1] == '-';
        const std::string_view body = arg.substr(twoDashes ? 2 : 1);
        const std::size_t equals = body.find('=');
        const std::string_view name = body.substr(0, equals);
        const bool joined = equals != std::string_view::npos;

        const OwnOption *own = nullptr;
        for (const OwnOption &o : ownOptions)
            if (twoDashes ? name == o.name : (body.size() == 1 && body[0] == o.shortName))
                own = &o;
        if (own) {
            if (joined)
                result.error = "параметр " + varlush::quoted(std::string("--").append(name)) + " не принимает значения";
            else
                result.*(own->flag) = true;
            continue;
        }

        const QtOption *qt = nullptr;
        for (const QtOption &o : qtOptions)
            if (name == o.name)
                qt = &o;
        const std::string option = std::string(twoDashes ? "--" : "-").append(name);
        if (!qt) {
            result.error = "неизвестный параметр " + varlush::quoted(arg);
        } else if (joined && (qt->value == QtValue::None || qt->value == QtValue::Next)) {
            result.error = qt->value == QtValue::None ? "параметр " + varlush::quoted(option) + " не принимает значения"
                                                      : "значение " + varlush::quoted(option) +
                                                            " пишется через пробел: " + option + " ЗНАЧЕНИЕ";
        } else if (!joined && qt->value == QtValue::Joined) {
            result.error = "параметр " + varlush::quoted(option) + " пишется как " + option + "=ЗНАЧЕНИЕ";
        } else if (!joined && (qt->value == QtValue::Next || qt->value == QtValue::NextOrJoined)) {
            if (i + 1 < argc) {
                // The value, which Qt takes whatever it looks like.
                result.qtArguments.emplace_back(arg);
                result.qtArguments.emplace_back(argv[++i]);
                if (name == "stylesheet")
                    result.styleSheets.emplace_back(argv[i]);
            } else {
                result.error = "после " + varlush::quoted(option) + " нужно значение";
            }
        } else {
            result.qtArguments.emplace_back(arg);
            if (name == "stylesheet")
                result.styleSheets.emplace_back(body.substr(equals + 1));
        }
    }
    if (!result.error.empty())
        return result;
    // One map at most, and only for the editor itself.
    if (result.operands.size() > 1 || (result.setAccessWord && !result.operands.empty())) {
        result.error = "лишний аргумент " + varlush::quoted(result.operands[result.setAccessWord ? 0 : 1]);
    } else if (!result.operands.empty()) {
        const std::string &map = result.operands.front();
        // "-" stands for standard input, from which the editor reads no map (as
        // its Open command reads none from a pipe); a file of that name is ./-.
        if (map.empty())
            result.error = "пустое имя карты";
        else if (map == "-")
            result.error = "карту со стандартного ввода редактор не открывает (файл с именем «-» — это ./-)";
        else
            result.map = map;
    }
    return result;
}

std::string usageText()
{
    return "Использование: varlush-editor [ПАРАМЕТРЫ-QT] [--] [КАРТА.mp]\n"
           "       varlush-editor --set-access-word\n"
           "       varlush-editor --help | --version\n";
}

std::string helpText()
{
    return usageText() + "\n"
                         "Редактор карт для игры-головоломки Варлуш. Открывает окно доступа, а после\n"
                         "верного слова доступа — редактор. Если указана КАРТА, редактор открывает её,\n"
                         "как команда «Открыть»; так открывается карта, выбранная в файловом менеджере.\n"
                         "Имя карты, которое начинается с «-», пишется после «--».\n"
                         "\n"
                         "Параметры:\n"
                         "      --set-access-word  прочитать новое слово доступа со стандартного ввода\n"
                         "                         (на терминале оно не видно), сохранить его и выйти\n"
                         "  -h, --help             показать эту справку и выйти\n"
                         "  -v, --version          показать версию и выйти\n"
                         "\n"
                         "Стандартные параметры Qt, например -platform ИМЯ, -style ИМЯ, -stylesheet ФАЙЛ,\n"
                         "-reverse, -session ИД, а в X11 -display ДИСПЛЕЙ, передаются Qt.\n"
                         "\n"
                         "Коды завершения: 0 — успешно, 1 — ошибка, 2 — неверный вызов.\n"
#ifdef _WIN32
                         "Подробнее: руководство README-ru.txt в папке программы\n";
#else
                         "Подробнее: man varlush-editor\n";
#endif
}

std::string versionText()
{
    return "varlush-editor " VARLUSH_VERSION "\n" VARLUSH_LICENCE;
}

#if !defined(_WIN32) && !defined(__APPLE__)
namespace {

// What Qt is asked to start on: the platforms it tries in turn, and the X11
// display of -display (empty when not given).
struct DisplayChoice {
    std::vector<std::string> platforms;
    std::string displayOption; // as spelt: "-display" or "--display"
    std::string display;
};

DisplayChoice displayChoice(const std::vector<std::string> &qtArguments, const char *qpaPlatform)
{
    DisplayChoice choice;
    std::string platforms;
    // As Qt reads them: the last one counts.
    for (std::size_t i = 1; i + 1 < qtArguments.size(); ++i) {
        const std::string &option = qtArguments[i];
        if (option == "-platform" || option == "--platform") {
            platforms = qtArguments[++i];
        } else if (option == "-display" || option == "--display") {
            choice.displayOption = option;
            choice.display = qtArguments[++i];
        } else if (option.find('=') == std::string::npos) {
            // Any other option's value is the next word: no option, whatever
            // it looks like ("-title -display").
            const std::string_view name = std::string_view(option).substr(option.rfind("--", 0) == 0 ? 2 : 1);
            for (const QtOption &o : qtOptions)
                if (name == o.name && (o.value == QtValue::Next || o.value == QtValue::NextOrJoined))
                    ++i;
        }
    }
    if (platforms.empty())
        platforms = qpaPlatform && *qpaPlatform ? qpaPlatform : "xcb;wayland";
    // Each entry is NAME or NAME:OPTIONS, the entries separated by ';'.
    for (std::size_t begin = 0; begin <= platforms.size();) {
        std::size_t end = platforms.find(';', begin);
        if (end == std::string::npos)
            end = platforms.size();
        const std::string entry = platforms.substr(begin, end - begin);
        std::string name = entry.substr(0, entry.find(':'));
        begin = end + 1;
        if (!name.empty())
            choice.platforms.push_back(std::move(name));
    }
    return choice;
}

bool isWayland(const std::string &platform)
{
    return platform.rfind("wayland", 0) == 0;
}

} // namespace
#endif

std::string missingDisplay(const std::vector<std::string> &qtArguments, const char *qpaPlatform, const char *display,
                           const char *waylandDisplay)
{
#if defined(_WIN32) || defined(__APPLE__)
    (void)qtArguments, (void)qpaPlatform, (void)display, (void)waylandDisplay;
    return std::string();
#else
    auto given = [](const char *value) { return value && *value; };
    const DisplayChoice choice = displayChoice(qtArguments, qpaPlatform);
    for (const std::string &name : choice.platforms) {
        // The other platforms (offscreen, vnc, eglfs, ...) need no display.
        bool there = true;
        if (name == "xcb")
            there = given(display) || !choice.display.empty();
        else if (isWayland(name))
            there = given(waylandDisplay);
        if (there)
            return std::string();
    }
    return "varlush-editor: нет дисплея, на котором можно показать окно (не заданы ни DISPLAY, ни "
           "WAYLAND_DISPLAY): запустите редактор в графическом сеансе или через «ssh -X»";
#endif
}

std::string unreachableDisplay(const std::vector<std::string> &qtArguments, const char *qpaPlatform,
                               const char *display, const char *waylandDisplay)
{
    std::string where;
#if defined(_WIN32) || defined(__APPLE__)
    (void)qtArguments, (void)qpaPlatform, (void)display, (void)waylandDisplay;
#else
    const DisplayChoice choice = displayChoice(qtArguments, qpaPlatform);
    std::vector<std::string> named;
    for (const std::string &name : choice.platforms) {
        std::string one;
        if (name == "xcb" && !choice.display.empty())
            one = choice.displayOption + ' ' + varlush::printable(choice.display);
        else if (name == "xcb" && display && *display)
            one = "DISPLAY=" + varlush::printable(display);
        else if (isWayland(name) && waylandDisplay && *waylandDisplay)
            one = "WAYLAND_DISPLAY=" + varlush::printable(waylandDisplay);
        if (!one.empty() && std::find(named.begin(), named.end(), one) == named.end())
            named.push_back(std::move(one));
    }
    for (const std::string &one : named)
        where += (where.empty() ? " (" : ", ") + one;
    if (!where.empty())
        where += ')';
#endif
    return "varlush-editor: не удаётся подключиться к дисплею" + where + ": окно показать негде";
}

namespace {

// Why the style sheet `path` is refused, or nothing. Qt reads the file it is
// given whole, whatever it is, and only then parses it: /dev/zero would
// grow until memory ran out, and a FIFO or a terminal would hold the
// program before its first window. std::filesystem rather than stat, for
// both systems alike.
std::string whyNotStyleSheet(const std::string &path)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error) {
#ifdef _WIN32
        return varlush::InOutError::fromWin32(static_cast<unsigned long>(error.value())).what();
#else
        return varlush::InOutError::fromErrno(error.value(), path).what();
#endif
    }
    switch (status.type()) {
    case fs::file_type::regular: break;
    case fs::file_type::not_found: return varlush::InOutError(varlush::InOutError::FileNotFound).what();
    case fs::file_type::directory: return "это папка, а не файл";
    case fs::file_type::fifo: return "это именованный канал, а не файл";
    case fs::file_type::socket: return "это сокет, а не файл";
    case fs::file_type::character:
    case fs::file_type::block: return "это устройство, а не файл";
    default: return "это не обычный файл";
    }
    const std::uintmax_t size = fs::file_size(path, error);
    if (!error && size > MaxStyleSheetBytes)
        return "файл больше 1 МБ, а таблица стилей не бывает такой большой";
    // Opened once here, so that a file Qt could not read is told of too;
    // a regular file opens without waiting.
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        return varlush::InOutError::fromErrno(errno, path).what();
    std::fclose(file);
    return std::string();
}

} // namespace

std::string styleSheetRefusal(const std::vector<std::string> &styleSheets)
{
    for (const std::string &path : styleSheets) {
        const std::string why = whyNotStyleSheet(path);
        if (!why.empty())
            return "varlush-editor: таблица стилей " + varlush::quoted(path) + ": " + why;
    }
    return std::string();
}

std::optional<int> answerAtOnce(const CommandLine &commandLine)
{
    if (!commandLine.error.empty()) {
        print(stderr,
              "varlush-editor: " + commandLine.error + '\n' + usageText() + "Подробнее: varlush-editor --help\n");
        return 2;
    }
    if (!commandLine.help && !commandLine.version) {
        const std::string refusal = styleSheetRefusal(commandLine.styleSheets);
        if (refusal.empty())
            return std::nullopt;
        print(stderr, refusal + '\n');
        return 2;
    }
    if (!print(stdout, commandLine.help ? helpText() : versionText())) {
        const std::string why = varlush::InOutError::fromErrno(errno).what();
        print(stderr, "varlush-editor: стандартный вывод: " + why + '\n');
        return 1;
    }
    return 0;
}
