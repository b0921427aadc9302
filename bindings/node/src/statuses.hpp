// The korvan_status values by name, as the addon and the WebAssembly module give them to
// JavaScript: lib/*.js compare a call's status with these, never with a number of their own.
#ifndef KORVAN_NODE_STATUSES_HPP
#define KORVAN_NODE_STATUSES_HPP

#include <korvan/korvan.h>

#include <cstddef>
#include <iterator>

namespace korvan_node {

struct Status {
    const char* name;  // without the KORVAN_ prefix: "E_CODEPAGE"
    korvan_status value;
};

#define KORVAN_NODE_STATUS(name) {#name, KORVAN_##name}
inline constexpr Status kStatuses[] = {
    KORVAN_NODE_STATUS(OK),         KORVAN_NODE_STATUS(E_UTF8),     KORVAN_NODE_STATUS(E_CODEPAGE),
    KORVAN_NODE_STATUS(E_NOMEM),    KORVAN_NODE_STATUS(E_ARGUMENT), KORVAN_NODE_STATUS(E_INTERRUPTED),
    KORVAN_NODE_STATUS(E_DAMAGED),
};
#undef KORVAN_NODE_STATUS

}  // namespace korvan_node

#endif
