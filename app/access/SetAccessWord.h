// `varlush-editor --set-access-word`: reads a new access word from standard
// input (without echo on a terminal) and stores it.
#pragma once

// Runs the command; returns the program's exit code.
int setAccessWord(int argc, char **argv);
