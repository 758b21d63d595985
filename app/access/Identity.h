// The organisation and application names, under which the program's
// settings (the access word among them) live.
#pragma once

void setSettingsIdentity();
