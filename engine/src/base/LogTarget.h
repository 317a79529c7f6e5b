// Lets a dying stream leave the log, so the log never writes to a destroyed target.
#pragma once

namespace vok::base {
class Streamable;
namespace detail {
void forgetLogTarget(const Streamable* stream);
}
}  // namespace vok::base
