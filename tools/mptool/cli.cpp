/*
 * Reads the command line of mptool's commands, builds the usage, help and version texts, and turns
 * failures into messages and exit statuses. readArguments ties the reading together: readOptions
 * sorts the arguments into operands and option values, then checkOperands judges the outcome. A
 * faulty call is thrown as UsageError from wherever it is noticed, so the parsing belongs inside
 * the work given to runReporting, which catches it and prints the usage. Reading starts at the
 * third element of argv, after the program and the command.
 */
#include "cli.h"

#include "printable.h"
#include "varlush_version.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

// Read by hand: getopt would take "-" and "--" as we do, but it reorders argv
// only in GNU's version, and its own messages are English while mptool
// speaks Russian.

namespace mptool {

using varlush::print;
using varlush::quoted;

const char StandardInput[] = "стандартный ввод";
const char StandardOutput[] = "стандартный вывод";
const char OutOfMemory[] = "не хватает памяти";

// The result is for showing, not for opening: a standard stream comes back as words, any other
// argument unchanged.
std::string inputName(const std::string &argument)
{
    return isStandardStream(argument) ? StandardInput : argument;
}

std::string outputName(const std::string &argument)
{
    return isStandardStream(argument) ? StandardOutput : argument;
}

namespace {

// One command's line in the usage; formLine joins both parts after the program's name.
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
    {"check", "КАРТА"},
    {"render", "КАРТА -o КАРТИНКА.png [--level N] [--scale S | --size N]"},
};

const char usageHead[] = "Использование: ";
// Counted in characters, not bytes: 13 letters, a colon and a space fill 15 columns but take 28
// bytes in UTF-8, so strlen of the head would indent too far.
const char usageIndent[] = "               "; // as wide as the head on a terminal

std::string formLine(const Form &form)
{
    return std::string("mptool ") + form.command + ' ' + form.arguments + '\n';
}

} // namespace

// The option keeps a reference to the string, which must therefore outlive it.
ValueOption outputOption(std::string &output)
{
    return {"-o",
            [&output](const char *value) {
                output = value;
                // An empty name is refused here, so a string still empty after reading means that
                // -o was not given; checkOperands relies on that.
                return !output.empty();
            },
            "после «-o» нужно имя файла (или «-» для стандартного вывода)"};
}

// Options match by their whole name and take the next argument as value, so "-oFILE" is unknown.
// In "mptool pick a.mp 3,1 -o b.mp" the operands are "a.mp" and "3,1", and "b.mp" goes to the
// option. Options may stand before, between or after operands.
std::vector<std::string> readOptions(int argc, char **argv, const std::vector<ValueOption> &options)
{
    std::vector<std::string> operands;
    std::vector<bool> given(options.size());
    bool onlyOperands = false;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        // After "--" everything is an operand, even a second "--". An empty argument is kept too,
        // because only checkOperands knows whether its position allows it.
        if (onlyOperands || arg == "-" || arg.empty() || arg[0] != '-') {
            operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyOperands = true;
            continue;
        }
        std::size_t k = 0;
        while (k < options.size() && arg != options[k].name)
            ++k;
        // Must come before given[k], which has no element at this index.
        if (k == options.size())
            throw UsageError("неизвестный параметр " + quoted(arg));
        if (given[k])
            throw UsageError(quoted(arg) + " указан дважды");
        given[k] = true;
        // The end of argv is tested first, so that its closing null pointer never reaches take.
        // The value is not examined for a leading dash: "-o --" names a file "--".
        if (i + 1 == argc || !options[k].take(argv[i + 1]))
            throw UsageError(options[k].wrongValue);
        // Steps over the value, which would otherwise be read again as an operand or option.
        ++i;
    }
    return operands;
}

// The order of the tests decides which problem is reported when there are several. A null output
// means that the command takes no -o; listAt is the index of the one operand that may be empty,
// and an index past the last exempts none.
void checkOperands(const std::vector<std::string> &operands, std::size_t least, std::size_t most,
                   const std::string *output, std::size_t listAt)
{
    if (output && output->empty())
        throw UsageError("не указано, куда записать результат: -o ФАЙЛ");
    for (std::size_t k = 0; k < operands.size(); ++k)
        if (operands[k].empty() && k != listAt)
            throw UsageError("пустое имя файла");
    if (operands.size() < least)
        throw UsageError("не хватает аргументов");
    // Names the first surplus operand: with most 2 and three operands, operands[2].
    if (operands.size() > most)
        throw UsageError("лишний аргумент " + quoted(operands[most]));
}

Arguments readArguments(int argc, char **argv, bool takesOutput, std::size_t least, std::size_t most,
                        std::size_t listAt)
{
    Arguments result;
    std::vector<ValueOption> options;
    // Without this entry readOptions refuses -o as unknown instead of ignoring it.
    if (takesOutput)
        options.push_back(outputOption(result.output));
    result.operands = readOptions(argc, argv, options);
    checkOperands(result.operands, least, most, takesOutput ? &result.output : nullptr, listAt);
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

// Looks from the first argument, so help is found before or after the command, but not behind
// "--", where the same words are operands.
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
    // The text is empty only for the first form, which gets the head; later ones are indented
    // beneath it.
    for (const Form &form : forms)
        text += (text.empty() ? usageHead : usageIndent) + formLine(form);
    return text + usageIndent + "mptool --help | --version\n";
}

std::string usageOf(const std::string &command)
{
    for (const Form &form : forms)
        if (command == form.command)
            return usageHead + formLine(form);
    // An unknown or empty command gets the usage of all commands.
    return usageText();
}

std::string helpText()
{
    // The usage on top comes from the forms table, but the descriptions are written out here, so a
    // changed command needs both edited.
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
                         "  check КАРТА         что не так с уровнями: нет человека или их несколько,\n"
                         "                      пустой уровень, коды вне 0..4, уровень, повторяющий\n"
                         "                      другой как есть, отражённым или повёрнутым на 180°\n"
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
                         "у diff: 0 — карты одинаковы, 1 — различаются, 2 — ошибка или неверный вызов;\n"
                         "у check: 0 — всё в порядке, 1 — что-то не так или ошибка, 2 — неверный вызов.\n"
                         "Подробнее: man mptool\n";
}

std::string versionText()
{
    // Joined as adjacent literals, so both macros must expand to string literals.
    return "mptool " VARLUSH_VERSION "\n" VARLUSH_LICENCE;
}

void reportFailure(const varlush::MapError &failure)
{
    const std::string &subject = failure.subject();
    print(stderr, "mptool: " + (subject.empty() ? "" : varlush::printable(subject) + ": ") +
                      varlush::printable(failure.what()) + '\n');
}

// With an empty problem only the usage is printed.
void reportUsage(const std::string &command, const std::string &problem)
{
    print(stderr, (problem.empty() ? "" : "mptool: " + varlush::printable(problem) + '\n') + usageOf(command) +
                      "Подробнее: mptool --help\n");
}

// A wrong call gives 2 whatever the command; other caught failures leave the try block and give
// troubleStatus, since by the help diff reports errors as 2 and other commands as 1. The general
// std::exception handler must stay last, or it would catch bad_alloc before its own message is
// chosen.
int runReporting(const std::string &command, int troubleStatus, const std::function<int()> &work)
{
    try {
        return work();
    } catch (const UsageError &e) {
        reportUsage(command, e.what());
        return 2;
    } catch (const varlush::MapError &e) {
        reportFailure(e);
    } catch (const std::bad_alloc &) {
        reportFailure(varlush::MapError(OutOfMemory));
    } catch (const std::exception &e) {
        reportFailure(varlush::MapError(e.what()));
    }
    return troubleStatus;
}

} // namespace mptool
