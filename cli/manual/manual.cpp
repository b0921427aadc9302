// Makes the tool's --help text, its man page and its bash completion from one source, cli/korvan.txt,
// so that they cannot disagree; the code page numbers come from the code page tables.
//
// The source is the --help text as it is shown, then a line "%%man" and the sections only the man
// page has. Its first line is the usage line and its second the summary. A line at the left margin
// that ends in ':' is a section heading. Within a section, a line indented by two (or up to six
// when it begins with '-') with a gap of two spaces is an item, a term and its description, and a
// more indented line after it continues the description; a line indented by four after a blank line is a line of code, and so is every line of
// the Examples section; any other line is running text.
//
// Usage: korvan-manual SOURCE VERSION HELP_HPP MAN_PAGE COMPLETION_IN COMPLETION
#include <cctype>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <korvan/codepage/CodePage.hpp>

namespace {

std::string Slurp(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(std::string("cannot read ") + path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void Put(const char* path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out.flush()) throw std::runtime_error(std::string("cannot write ") + path);
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

std::size_t Indent(const std::string& line) {
    const std::size_t n = line.find_first_not_of(' ');
    return n == std::string::npos ? line.size() : n;
}

// Text for roff: backslashes and minus signs escaped, and no line taken for a request.
std::string Roff(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') out += "\\e";
        else if (c == '-') out += "\\-";
        else out += c;
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

struct Item {
    std::string section, term;
};

struct Manual {
    std::string help, man;
    std::vector<Item> items;
};

Manual Make(const std::string& source, const std::string& version) {
    std::vector<std::string> lines;
    std::istringstream in(source);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    if (lines.size() < 2 || !lines[0].starts_with("Usage: korvan "))
        throw std::runtime_error("the source begins with the usage line");

    Manual m;
    std::string summary = lines[1];
    if (!summary.empty()) summary[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(summary[0])));
    if (summary.ends_with('.')) summary.pop_back();
    m.man = ".TH KORVAN 1 \"\" \"korvan " + version + "\" \"User Commands\"\n.SH NAME\nkorvan \\- " +
            Roff(summary) + "\n.SH SYNOPSIS\n.B korvan\n" + Roff(lines[0].substr(14)) + "\n.SH DESCRIPTION\n";
    std::string section;
    bool manOnly = false, code = false, blank = false;
    m.help = lines[0] + '\n';
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line == "%%man") {
            manOnly = true;
            continue;
        }
        if (!manOnly) m.help += line + '\n';
        const std::size_t indent = Indent(line);
        const bool inCode = !line.empty() && ((indent >= 4 && (blank || code)) || (section == "Examples" && indent == 2));
        if (code && !inCode) m.man += ".fi\n";
        if (line.empty()) {
            m.man += ".PP\n";
        } else if (indent == 0 && line.back() == ':') {
            section = line.substr(0, line.size() - 1);
            m.man += ".SH " + Roff(Upper(section)) + "\n";
        } else if (inCode) {
            if (!code) m.man += ".nf\n";
            m.man += Roff(line.substr(indent)) + "\n";
        } else if (const std::size_t gap = line.find("  ", indent);
                   (indent == 2 || (indent <= 6 && line[indent] == '-')) && gap != std::string::npos) {
            const std::string term = line.substr(indent, gap - indent);
            m.items.push_back({section, term});
            m.man += ".TP\n.B " + Roff(term) + "\n" + Roff(line.substr(Indent(line.substr(gap)) + gap)) + "\n";
        } else {
            m.man += Roff(line.substr(indent)) + "\n";
        }
        code = inCode && !line.empty();
        blank = line.empty();
    }
    if (code) m.man += ".fi\n";
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::cerr << "usage: korvan-manual SOURCE VERSION HELP_HPP MAN_PAGE COMPLETION_IN COMPLETION\n";
        return 2;
    }
    try {
        const std::string source = Replace(Slurp(argv[1]), "@CODEPAGES@", korvan::codepage::PortableNumbersText());
        const Manual m = Make(source, argv[2]);
        if (m.help.find(")korvan-help\"") != std::string::npos) throw std::runtime_error("the help ends the literal");
        Put(argv[3], "// Made by korvan-manual from cli/korvan.txt.\n#pragma once\n\nnamespace korvan::cli {\n"
                     "inline constexpr char kHelp[] = R\"korvan-help(" +
                         m.help + ")korvan-help\";\n}\n");
        Put(argv[4], m.man);

        std::string commands, options, numbers;
        for (const Item& item : m.items) {
            if (item.section == "Commands") commands += (commands.empty() ? "" : " ") + item.term;
            if (item.section != "Options") continue;
            std::istringstream words(item.term);
            for (std::string word; words >> word;) {
                if (word.ends_with(',')) word.pop_back();
                options += (options.empty() ? "" : " ") + word.substr(0, word.find('='));
            }
        }
        for (unsigned n : korvan::codepage::PortableNumbers()) numbers += (numbers.empty() ? "" : " ") + std::to_string(n);
        std::string completion = Slurp(argv[5]);
        completion = Replace(completion, "@COMMANDS@", commands);
        completion = Replace(completion, "@COMMAND_PATTERN@", Replace(commands, " ", "|"));
        completion = Replace(completion, "@OPTIONS@", options);
        completion = Replace(completion, "@CODEPAGE_NUMBERS@", numbers);
        Put(argv[6], completion);
    } catch (const std::exception& e) {
        std::cerr << "korvan-manual: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
