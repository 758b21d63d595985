// Asks the stored access word about a word, as the access dialog would:
//   access_probe WORD     exit 0 when WORD is the stored word, 1 when not,
//                         2 when the record is damaged
// (the word comes through Windows' wide command line, whatever the code page).
#include "AccessWord.h"
#include "Identity.h"

#include <QCoreApplication>
#include <QStringList>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    setSettingsIdentity();
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2)
        return 3;
    switch (AccessWord::check(arguments.at(1))) {
    case AccessWord::Check::Right: return 0;
    case AccessWord::Check::Wrong: return 1;
    default: return 2;
    }
}
