// The four shader programs of the device and their uniform locations.
#pragma once

#include <epoxy/gl.h>

#include <string>

#include "vok/video/Videodevice.h"

struct GLProgram {
    GLuint name = 0;
    GLint mvp = -1, model = -1, normalMatrix = -1, color = -1;
    GLint hasLightmap = -1, lightCount = -1, lightPos = -1, lightColor = -1, lightRange = -1;
    GLint ambient = -1;
};

// Compiles and links one program; false with the compiler's message in error.
bool GL_BuildProgram(vok::video::Program which, GLProgram& out, std::string& error);
void GL_DeleteProgram(GLProgram& program);

// Attribute locations of the Vertex fields.
enum { ATTRIB_POSITION = 0, ATTRIB_NORMAL = 1, ATTRIB_TEXCOORD = 2, ATTRIB_LMCOORD = 3, ATTRIB_COLOR = 4 };
