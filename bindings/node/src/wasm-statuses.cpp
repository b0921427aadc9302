// The korvan_status values for the WebAssembly module's JavaScript, which has no header to read
// them from: "OK=0,E_UTF8=1,...", parsed by lib/wasm-core.js.
#include <string>

#include "statuses.hpp"

extern "C" const char* korvan_node_statuses(void) {
    static const std::string text = [] {
        std::string s;
        for (const auto& status : korvan_node::kStatuses)
            s += (s.empty() ? "" : ",") + std::string(status.name) + "=" + std::to_string(status.value);
        return s;
    }();
    return text.c_str();
}
