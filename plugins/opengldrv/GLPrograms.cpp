/*
 * Builds the device's shader programs from GLSL source held in strings. One vertex shader serves
 * every program. The fragment shader is assembled from a version line, then #define lines chosen
 * by the variant bits, then a shared header of inputs and uniforms, then the dynamic-light
 * function when lights are on, and last one main per program. GL_BuildProgram compiles both stages
 * through compile, links them, fills a GLProgram with the uniform locations and points the two
 * samplers at texture units 0 and 1. GL_DeleteProgram frees the program and resets the record.
 * Building needs a current GL context and leaves the new program in use.
 */
#include "plugins/opengldrv/GLPrograms.h"

#include <vector>

using vok::video::Program;

namespace {

// Attribute locations 0 to 4 must match the ATTRIB_ constants that setVertexAttributes uses. The
// normal is passed on without normalising, so dynamicLight divides by its length.
const char* const kVertexShader = R"(#version 330 core
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_texcoord;
layout(location = 3) in vec2 a_lmcoord;
layout(location = 4) in vec4 a_color;
uniform mat4 u_mvp;
uniform mat4 u_model;
uniform mat3 u_normalMatrix;
out vec2 v_texcoord;
out vec2 v_lmcoord;
out vec4 v_color;
out vec3 v_worldPos;
out vec3 v_normal;
void main() {
    vec4 p = vec4(a_position, 1.0);
    gl_Position = u_mvp * p;
    v_worldPos = (u_model * p).xyz;
    v_normal = u_normalMatrix * a_normal;
    v_texcoord = a_texcoord;
    v_lmcoord = a_lmcoord;
    v_color = a_color;
}
)";

// This header is appended after the version and define lines, because #version has to come first.
// Every program declares u_tex1 and the lighting inputs even when its main never reads them; a
// uniform the linker drops may report location -1.
const char* const kFragmentHeader = R"(
in vec2 v_texcoord;
in vec2 v_lmcoord;
in vec4 v_color;
in vec3 v_worldPos;
in vec3 v_normal;
uniform sampler2D u_tex0;
uniform sampler2D u_tex1;
uniform vec4 u_color;
out vec4 o_color;
)";

// Point lights: colour * max(0, N.L) * (1 - d / range), the falloff clamped to [0, 1].
const char* const kLightFunction = R"(
#define MAX_LIGHTS 8
uniform int u_lightCount;
uniform vec3 u_lightPos[MAX_LIGHTS];
uniform vec3 u_lightColor[MAX_LIGHTS];
uniform float u_lightRange[MAX_LIGHTS];
vec3 dynamicLight() {
    float len = length(v_normal);
    if (len < 1e-6) return vec3(0.0);
    vec3 n = v_normal / len;
    vec3 sum = vec3(0.0);
    for (int i = 0; i < u_lightCount && i < MAX_LIGHTS; ++i) {
        if (u_lightRange[i] <= 0.0) continue;
        vec3 d = u_lightPos[i] - v_worldPos;
        float dist = length(d);
        vec3 l = dist > 1e-6 ? d / dist : n;
        float falloff = clamp(1.0 - dist / u_lightRange[i], 0.0, 1.0);
        sum += u_lightColor[i] * max(dot(n, l), 0.0) * falloff;
    }
    return sum;
}
)";

// Texture times vertex colour times u_color. With the white 1x1 texture bound, only the two
// colours count.
const char* const kUnlitMain = R"(
void main() {
    o_color = u_color * v_color * texture(u_tex0, v_texcoord);
}
)";

// Glyph textures hold one channel: its red value becomes coverage in alpha, and the colour comes
// only from u_color and the vertex colour.
const char* const kTextMain = R"(
void main() {
    o_color = u_color * v_color * vec4(1.0, 1.0, 1.0, texture(u_tex0, v_texcoord).r);
}
)";

// Dynamic light is added to rgb only, and the product is clamped. For example, texel 0.8, lightmap
// 0.5 and dynamic 0.75 give 0.8 * 1.25 = 1.0, and anything brighter is held at 1.0.
const char* const kLightmappedMain = R"(
void main() {
#ifdef VERTEX_LIGHT
    vec4 light = v_color;
#else
    vec4 light = texture(u_tex1, v_lmcoord);
#endif
#ifdef DYNAMIC_LIGHTS
    light.rgb += dynamicLight();
#endif
    o_color = clamp(texture(u_tex0, v_texcoord) * light * u_color, 0.0, 1.0);
}
)";

// Light alpha is fixed at 1, so alpha comes from the texture and u_color alone; this main ignores
// the vertex colour.
const char* const kLitMain = R"(
uniform vec3 u_ambient;
void main() {
#ifdef DYNAMIC_LIGHTS
    vec4 light = vec4(u_ambient + dynamicLight(), 1.0);
#else
    vec4 light = vec4(u_ambient, 1.0);
#endif
    o_color = clamp(texture(u_tex0, v_texcoord) * u_color * light, 0.0, 1.0);
}
)";

// Returns the shader name, or 0 with the info log in error. A failed shader object is deleted
// before returning.
GLuint compile(GLenum type, const std::string& source, std::string& error) {
    GLuint shader = glCreateShader(type);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE) return shader;
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // Sized to at least one byte, so an empty log still gives a terminated empty string.
    std::vector<char> log(static_cast<std::size_t>(length > 0 ? length : 1), '\0');
    glGetShaderInfoLog(shader, static_cast<GLsizei>(log.size()), nullptr, log.data());
    error = log.data();
    glDeleteShader(shader);
    return 0;
}

}  // namespace

bool GL_BuildProgram(Program which, int variant, GLProgram& out, std::string& error) {
    std::string fragment = "#version 330 core\n";
    // The defines must follow #version and come before the code that tests them with #ifdef.
    if (variant & GL_VARIANT_LIGHTS) fragment += "#define DYNAMIC_LIGHTS\n";
    if (variant & GL_VARIANT_VERTEX_LIGHT) fragment += "#define VERTEX_LIGHT\n";
    fragment += kFragmentHeader;
    // Only Lightmapped and Lit call dynamicLight, so only they get the function pasted in; their
    // mains test DYNAMIC_LIGHTS before calling it.
    const char* light = variant & GL_VARIANT_LIGHTS ? kLightFunction : "";
    switch (which) {
    case Program::Unlit: fragment += kUnlitMain; break;
    case Program::Text: fragment += kTextMain; break;
    case Program::Lightmapped: fragment += light; fragment += kLightmappedMain; break;
    case Program::Lit: fragment += light; fragment += kLitMain; break;
    }
    // The shared vertex shader is compiled again on each call, and on failure error holds its log.
    GLuint vs = compile(GL_VERTEX_SHADER, kVertexShader, error);
    if (!vs) return false;
    GLuint fs = compile(GL_FRAGMENT_SHADER, fragment, error);
    if (!fs) {
        glDeleteShader(vs);
        return false;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // The attached shaders can be deleted right after linking: the program keeps them until it is
    // deleted itself.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        GLint length = 0;
        glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
        std::vector<char> log(static_cast<std::size_t>(length > 0 ? length : 1), '\0');
        glGetProgramInfoLog(program, static_cast<GLsizei>(log.size()), nullptr, log.data());
        error = log.data();
        glDeleteProgram(program);
        return false;
    }

    // Any uniform this program lacks comes back as -1, which glUniform calls ignore, so one record
    // layout fits all programs.
    out = GLProgram{};
    out.name = program;
    out.mvp = glGetUniformLocation(program, "u_mvp");
    out.model = glGetUniformLocation(program, "u_model");
    out.normalMatrix = glGetUniformLocation(program, "u_normalMatrix");
    out.color = glGetUniformLocation(program, "u_color");
    out.lightCount = glGetUniformLocation(program, "u_lightCount");
    out.lightPos = glGetUniformLocation(program, "u_lightPos");
    out.lightColor = glGetUniformLocation(program, "u_lightColor");
    out.lightRange = glGetUniformLocation(program, "u_lightRange");
    out.ambient = glGetUniformLocation(program, "u_ambient");
    // Setting a sampler uniform needs the program in use. u_tex0 reads unit 0 and u_tex1 unit 1,
    // which are the units that bindTexture fills. The program stays bound on return.
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "u_tex0"), 0);
    glUniform1i(glGetUniformLocation(program, "u_tex1"), 1);
    return true;
}

// Name 0 is not deleted. The record returns to name 0 and locations of -1, so a second call does
// nothing.
void GL_DeleteProgram(GLProgram& program) {
    if (program.name) glDeleteProgram(program.name);
    program = GLProgram{};
}
