// Whether the PhysicsFS search path changed: anything derived from the files it offers (the
// shader list, for one) is rebuilt only when this number moves.
// Cost: one call lists the search path (one string per mounted folder or archive) and compares
// it with the list the previous call saw.
#pragma once

namespace vok::base {

// A number that grows by one whenever the search path (its folders and archives, their order
// and mount points) differs from what the previous call saw; mounting and unmounting change
// it, a file added inside a mounted folder does not. 0 until PhysicsFS has mounted anything.
unsigned long searchPathGeneration();

}  // namespace vok::base
