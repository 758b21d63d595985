/*
 * Passes standard-stream writes straight on to varlush::print.
 */
#include "Console.h"

#include "printable.h"

bool writeStandard(std::FILE *stream, std::string_view text)
{
    // Flushing and setting errno are left wholly to print.
    return varlush::print(stream, text);
}
