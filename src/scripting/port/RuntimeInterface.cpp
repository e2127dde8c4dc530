/*
 * Holds the table in force, with an all-null one standing in so that the pointer is never null.
 */
#include "scripting/port/RuntimeInterface.h"

namespace rvlport {
namespace {
const RuntimeInterface s_empty = {};
const RuntimeInterface* s_table = &s_empty;
} // namespace

const RuntimeInterface& Runtime() {
    return *s_table;
}
void SetRuntimeInterface(const RuntimeInterface* table) {
    s_table = table ? table : &s_empty;
}

} // namespace rvlport
