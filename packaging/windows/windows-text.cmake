# A text file for Windows: OUT is IN with CR LF line ends and, when it is not
# plain ASCII, a UTF-8 byte order mark, by which every Notepad reads it as
# UTF-8 (the README has Russian in it).
#   cmake -DIN=FILE -DOUT=FILE -P windows-text.cmake
file(READ "${IN}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
set(bom "")
string(REGEX MATCH "[^\t\r\n -~]" other "${text}")
if(other)
  string(ASCII 239 187 191 bom)
endif()
file(WRITE "${OUT}" "${bom}${text}")
