/*
 * Refuses every picture, leaving the output file untouched.
 */
#include "picture.h"

std::string writePicture(const varlush::LevelSet &, const PictureRequest &)
{
    // Non-empty, so it means failure.
    return "mptool собран без Qt, картинки он не рисует";
}
