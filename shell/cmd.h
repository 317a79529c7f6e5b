// Console commands, console variables and the configuration file.
#pragma once

#include <string>

#include "vok/base/String.h"

using CommandHandler = void (*)();

// Handlers take no arguments. They read the words of the line being run through C_Argc and C_Argv,
// where index 1 is the first word after the command's name.
void C_AddCommand(const vok::base::String& name, CommandHandler handler);
void C_ExecuteLine(const std::string& line);
int C_Argc();
vok::base::String C_Argv(int index);

bool C_GetCvarString(const vok::base::String& name, vok::base::String& value);
int C_GetCvarInt(const vok::base::String& name, int& value);
bool C_GetCvarBool(const vok::base::String& name, bool& value);
void C_SetCvarInt(const vok::base::String& name, int value);
void C_SetCvarBool(const vok::base::String& name, bool value);

bool readCFGFile(const vok::base::String& path);
void writeCFGFile(const vok::base::String& path);
