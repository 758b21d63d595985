// What mptool asks of the system beyond the core: its arguments and standard
// streams, opening a text, and telling whether two names are one stored file.
#pragma once

#include <string>

// Called first in main. On Windows: the arguments again in UTF-8, from the
// wide command line whatever the code page; standard input and output in
// binary mode (no "\r\n" for "\n", no end at ^Z); the console shown UTF-8.
// On POSIX systems: a file-size limit makes writes fail with EFBIG instead
// of ending the program by SIGXFSZ.
void preparePlatform(int &argc, char **&argv);

// Opens a file to read it as it is (binary, not inherited by children).
// -1 with errno set when it cannot.
int openForReading(const std::string &path);

// Whether descriptor `fd` is a folder.
bool isFolder(int fd);

// Whether the stored file open as `fd` is the one `path` names, however it is
// spelt or linked. Terminals, pipes and devices hold nothing that writing
// could destroy, so they never count; neither does a file not made yet.
bool sameStoredFile(int fd, const std::string &path);
// The same for two names.
bool sameStoredFile(const std::string &a, const std::string &b);
