// `varlush-editor --set-access-word` started where there is no console to
// type the word on (from Explorer or a shortcut, on Windows): the word is
// asked for in a small window, in a masked box, and a message box says what
// became of it. The word is never shown or written anywhere but the store.
#pragma once

// Runs the command; returns the program's exit code (0 stored, 1 not).
int setAccessWordInWindow(int argc, char **argv);
