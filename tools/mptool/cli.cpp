#include "cli.h"

#include "printable.h"
#include "varlush_version.h"

#include <cstdio>
#include <cstring>

// Read by hand: getopt would take "-" and "--" as we do, but it reorders argv
// only in GNU's version, and its own messages are English while mptool
// speaks Russian.

namespace mptool {

const char StandardInput[] = "стандартный ввод";
const char StandardOutput[] = "стандартный вывод";

std::string inputName(const std::string &argument)
{
    return isStandardStream(argument) ? StandardInput : argument;
}

std::string outputName(const std::string &argument)
{
    return isStandardStream(argument) ? StandardOutput : argument;
}

namespace {

std::string quoted(const std::string &word)
{
    return "«" + varlush::printable(word) + "»";
}

struct Form {
    const char *command;
    const char *arguments;
};

// In the order of the help and the manual page.
constexpr Form forms[] = {
    {"info", "КАРТА"},
    {"dump", "КАРТА"},
    {"pack", "ТЕКСТ КАРТА"},
    {"pick", "КАРТА УРОВНИ -o НОВАЯ"},
    {"join", "КАРТА... -o НОВАЯ"},
    {"diff", "КАРТА1 КАРТА2"},
    {"render", "КАРТА -o КАРТИНКА.png [--level N] [--scale S | --size N]"},
};

const char usageHead[] = "Использование: ";
const char usageIndent[] = "               "; // as wide as the head on a terminal

std::string formLine(const Form &form)
{
    return std::string("mptool ") + form.command + ' ' + form.arguments + '\n';
}

} // namespace

Arguments readArguments(int argc, char **argv, bool takesOutput, std::size_t least, std::size_t most)
{
    Arguments result;
    bool haveOutput = false;
    bool onlyOperands = false;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (onlyOperands || arg == "-" || arg.empty() || arg[0] != '-') {
            result.operands.push_back(arg);
        } else if (arg == "--") {
            onlyOperands = true;
        } else if (arg == "-o" && takesOutput) {
            if (haveOutput)
                throw UsageError("«-o» указан дважды");
            if (i + 1 == argc || argv[i + 1][0] == '\0')
                throw UsageError("после «-o» нужно имя файла (или «-» для стандартного вывода)");
            result.output = argv[++i];
            haveOutput = true;
        } else {
            throw UsageError("неизвестный параметр " + quoted(arg));
        }
    }
    if (takesOutput && !haveOutput)
        throw UsageError("не указано, куда записать результат: -o ФАЙЛ");
    for (const std::string &operand : result.operands)
        if (operand.empty())
            throw UsageError("пустое имя файла");
    if (result.operands.size() < least)
        throw UsageError("не хватает аргументов");
    if (result.operands.size() > most)
        throw UsageError("лишний аргумент " + quoted(result.operands[most]));
    return result;
}

void refuseStandardInputTwice(const std::vector<std::string> &inputs)
{
    int standard = 0;
    for (const std::string &input : inputs)
        standard += isStandardStream(input);
    if (standard > 1)
        throw UsageError("«-» (стандартный ввод) указан несколько раз, а прочитать его можно только однажды");
}

bool asksForHelp(int argc, char **argv)
{
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return true;
    return false;
}

std::string usageText()
{
    std::string text;
    for (const Form &form : forms)
        text += (text.empty() ? usageHead : usageIndent) + formLine(form);
    return text + usageIndent + "mptool --help | --version\n";
}

std::string usageOf(const std::string &command)
{
    for (const Form &form : forms)
        if (command == form.command)
            return usageHead + formLine(form);
    return usageText();
}

std::string helpText()
{
    return usageText() + "\n"
                         "Показывает, собирает, сравнивает и рисует карты игры-головоломки Варлуш\n"
                         "(файлы .mp).\n"
                         "\n"
                         "Команды:\n"
                         "  info КАРТА          сколько в карте уровней, байт и кодов вне 0..4\n"
                         "  dump КАРТА          карта текстом: «level N» и 6 рядов по 7 кодов\n"
                         "  pack ТЕКСТ КАРТА    карта из такого текста\n"
                         "  pick КАРТА УРОВНИ -o НОВАЯ\n"
                         "                      новая карта из уровней в указанном порядке: 3,1,2,\n"
                         "                      диапазоны 5-9 и 9-5 (обратный), 4- (до последнего);\n"
                         "                      уровни могут повторяться\n"
                         "  join КАРТА... -o НОВАЯ\n"
                         "                      новая карта из уровней этих карт, одна за другой\n"
                         "  diff КАРТА1 КАРТА2  различия: уровень, ряд, столбец, было → стало,\n"
                         "                      и уровни, которые есть только в одной карте\n"
                         "  render КАРТА -o КАРТИНКА.png [--level N] [--scale S | --size N]\n"
                         "                      картинка уровня N или всех уровней, S от 0.25 до 4;\n"
                         "                      с --size она вписана в квадрат N × N пикселей\n"
                         "\n"
                         "Параметры:\n"
                         "  -o ФАЙЛ             куда записать результат\n"
                         "  --                  дальше только файлы и списки\n"
                         "  -h, --help          показать эту справку и выйти\n"
                         "  -v, --version       показать версию и выйти\n"
                         "\n"
                         "«-» вместо имени файла — это стандартный ввод, когда файл читается, и\n"
                         "стандартный вывод, когда пишется; файл с именем «-» пишется как ./-.\n"
                         "Файлы записываются надёжно: при сбое старый файл остаётся как был, а поверх\n"
                         "своего же входного файла команда не пишет. В карте от 1 до 99 уровней.\n"
                         "\n"
                         "Коды завершения: 0 — успешно, 1 — ошибка, 2 — неверный вызов;\n"
                         "у diff: 0 — карты одинаковы, 1 — различаются, 2 — ошибка или неверный вызов.\n"
                         "Подробнее: man mptool\n";
}

std::string versionText()
{
    return "mptool " VARLUSH_VERSION "\n"
           "© 2026 Команда редактора карт Варлуша\n"
           "Лицензия GPLv3+: GNU GPL версии 3 или более поздней <https://gnu.org/licenses/gpl.html>.\n"
           "Это свободная программа: её можно изменять и распространять.\n"
           "Нет НИКАКИХ ГАРАНТИЙ в пределах, допускаемых законом.\n";
}

namespace {

// Prints `text` whole on `stream`; false when the stream cannot take it.
bool print(std::FILE *stream, const std::string &text)
{
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0;
}

} // namespace

void reportFailure(const std::string &about, const std::string &message)
{
    print(stderr,
          "mptool: " + (about.empty() ? "" : varlush::printable(about) + ": ") + varlush::printable(message) + '\n');
}

void reportUsage(const std::string &command, const std::string &problem)
{
    print(stderr, (problem.empty() ? "" : "mptool: " + varlush::printable(problem) + '\n') + usageOf(command) +
                      "Подробнее: mptool --help\n");
}

} // namespace mptool
