// The four shader programs of the device, their variants and their uniform locations.
#pragma once

#include <epoxy/gl.h>

#include <string>

#include "vok/video/Videodevice.h"

struct GLProgram {
    GLuint name = 0;
    GLint mvp = -1, model = -1, normalMatrix = -1, color = -1;
    GLint lightCount = -1, lightPos = -1, lightColor = -1, lightRange = -1;
    GLint ambient = -1;
};

// Variant bits: GL_VARIANT_LIGHTS adds the per-pixel dynamic lights (Lightmapped, Lit);
// GL_VARIANT_VERTEX_LIGHT lights Lightmapped by the vertex colour instead of texture 1. A
// variant without lights gives exactly what the one with them gives for zero lights.
enum { GL_VARIANT_LIGHTS = 1, GL_VARIANT_VERTEX_LIGHT = 2 };

// Compiles and links one program variant; false with the compiler's message in error.
bool GL_BuildProgram(vok::video::Program which, int variant, GLProgram& out, std::string& error);
void GL_DeleteProgram(GLProgram& program);

// Attribute locations of the Vertex fields.
enum { ATTRIB_POSITION = 0, ATTRIB_NORMAL = 1, ATTRIB_TEXCOORD = 2, ATTRIB_LMCOORD = 3, ATTRIB_COLOR = 4 };
