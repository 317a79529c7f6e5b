// The drop-down console: text output, line editing and drawing.
#pragma once

#include "vok/base/String.h"
#include "vok/math/FloatRectangle.h"

namespace vok::base { class LocalStreamable; }
namespace vok::video { class Videodevice; class Texture2D; }

// Formatted text into the console (at most 1023 characters; longer text is cut).
void C_Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Unformatted text into the console.
void C_Print(const char* text);

void C_InitConsole(vok::video::Videodevice* device, const vok::base::String& background,
                   const vok::base::String& font);
void C_ShutdownConsole();
void C_KeyEvent(int key);
bool C_IsConsoleOpen();
void C_DrawConsole();
// Text in opaque white inside a rectangle of screen fractions; mode as the 2D cache takes it.
void C_DrawText(const vok::base::String& text, const vok::math::FloatRectangle& rect, int mode = 0);
// One picture at once; source in texture fractions (null: the whole texture).
void C_DrawImage(vok::video::Texture2D* texture, const vok::math::FloatRectangle* source,
                 const vok::math::FloatRectangle& dest, int mode = 0);
// A texture from an open file in the given pixel format; the caller owns it.
vok::video::Texture2D* C_LoadImage(vok::base::LocalStreamable& file, int format = 0);
