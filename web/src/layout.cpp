// The C interface's numbers and structure layouts for the page's JavaScript, which has no header
// to read them from: one JSON object, parsed once by src/core.js, so that the script never holds
// a copy of a status value or an offset that could drift from korvan.h.
#include <korvan/korvan.h>

#include <cstddef>
#include <string>

extern "C" const char* korvan_web_layout(void) {
    static const std::string text = [] {
        std::string s = "{";
        const auto add = [&](const char* name, std::size_t value) {
            if (s.size() > 1) s += ',';
            s += '"';
            s += name;
            s += "\":" + std::to_string(value);
        };
        add("OK", KORVAN_OK);
        add("E_NOMEM", KORVAN_E_NOMEM);
        add("E_DAMAGED", KORVAN_E_DAMAGED);
        add("FORM_UTF8", KORVAN_FORM_UTF8);
        add("FORM_UTF16", KORVAN_FORM_UTF16);
        add("TEXT_SIZE", sizeof(korvan_text));
        add("TEXT_UNITS", offsetof(korvan_text, units));
        add("TEXT_LENGTH", offsetof(korvan_text, length));
        add("TEXT_FORM", offsetof(korvan_text, form));
        add("RESULT_SIZE", sizeof(korvan_result));
        add("RESULT_OFFSET", offsetof(korvan_result, offset));
        add("RESULT_LENGTH", offsetof(korvan_result, length));
        add("RESULT_STATUS", offsetof(korvan_result, status));
        add("PROBLEM_SIZE", sizeof(korvan_problem));
        add("PROBLEM_OFFSET", offsetof(korvan_problem, offset));
        add("PROBLEM_IN_BYTES", offsetof(korvan_problem, in_bytes));
        add("PROBLEM_MESSAGE", offsetof(korvan_problem, message));
        add("PROBLEM_MESSAGE_SIZE", sizeof(korvan_problem{}.message));
        s += '}';
        return s;
    }();
    return text.c_str();
}
