// The C interface's numbers for the WebAssembly module's JavaScript, which has no header to read
// them from: "OK=0,E_UTF8=1,...,FORM_UTF16=1,TEXT=12,RESULT=12,PROBLEM=168", parsed by lib/wasm-core.js.
#include <cstddef>
#include <string>

#include "statuses.hpp"

// lib/wasm-core.js writes korvan_texts and reads korvan_results as 32-bit words, in this order.
static_assert(offsetof(korvan_text, units) == 0 && offsetof(korvan_text, length) == 4 &&
              offsetof(korvan_text, form) == 8 && sizeof(korvan_text) == 12, "korvan_text");
static_assert(offsetof(korvan_result, offset) == 0 && offsetof(korvan_result, length) == 4 &&
              offsetof(korvan_result, status) == 8 && sizeof(korvan_result) == 12, "korvan_result");
// ... and reads korvan_problem's offset and in_bytes as 32-bit words, then the message's bytes.
static_assert(offsetof(korvan_problem, offset) == 0 && offsetof(korvan_problem, in_bytes) == 4 &&
              offsetof(korvan_problem, message) == 8, "korvan_problem");

extern "C" const char* korvan_node_constants(void) {
    static const std::string text = [] {
        std::string s;
        const auto add = [&](const std::string& name, std::size_t value) {
            s += (s.empty() ? "" : ",") + name + "=" + std::to_string(value);
        };
        for (const auto& status : korvan_node::kStatuses) add(status.name, status.value);
        add("FORM_UTF8", KORVAN_FORM_UTF8);
        add("FORM_UTF16", KORVAN_FORM_UTF16);
        add("TEXT", sizeof(korvan_text));
        add("RESULT", sizeof(korvan_result));
        add("PROBLEM", sizeof(korvan_problem));
        return s;
    }();
    return text.c_str();
}
