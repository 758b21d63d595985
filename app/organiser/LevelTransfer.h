// Levels on the clipboard and in drags: the bytes of a map file under a type
// of our own, and beside them the text form that `mptool dump` writes and
// `mptool pack` reads, for other programs.
#pragma once

#include "levelset.h"

#include <QString>

#include <vector>

class QMimeData;

// The type that carries the levels as a map file's bytes.
QString levelsMimeType();

// The codes of `levels` (numbers of levels of `map`, in the order given).
std::vector<varlush::Code> codesOf(const varlush::LevelSet &map, const std::vector<int> &levels);

// The clipboard's content for the levels of `codes` (42 a level).
QMimeData *levelsMimeData(const std::vector<varlush::Code> &codes);

// The levels that `data` holds: our own type first, else its text parsed.
// Throws MapError (the parser's message) when neither holds levels.
std::vector<varlush::Code> levelsFrom(const QMimeData *data);
