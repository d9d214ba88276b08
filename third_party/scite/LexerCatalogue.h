#pragma once
// The lexers built into Glintbox, by Lexilla's name for them ("cpp", "hypertext", ...).
#include "ILexer.h"

// A new lexer, or null for a name that is not built in.
Scintilla::ILexer5* GlintCreateLexer(const char* name);
