// Turns Microsoft's best-fit code page files into the compact tables of PortableTable.hpp.
//   tablegen OUTPUT.cpp bestfitNNN.txt...
// Anything a file does not list takes the code page's default: the default byte (0x3F) for a
// character, the Unicode default character for a byte or a pair.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Table {
    unsigned number = 0;
    unsigned byteDefault = 0x3F;
    unsigned unicodeDefault = 0x3F;
    std::vector<unsigned> single = std::vector<unsigned>(256, ~0u);
    std::vector<unsigned> leads;                     // lead bytes, in file order
    std::map<unsigned, std::vector<unsigned>> pairs; // lead -> 256 characters
    std::vector<unsigned> wide = std::vector<unsigned>(65536, ~0u);
};

unsigned Number(const std::string& token, const std::string& where) {
    char* end = nullptr;
    unsigned long value = std::strtoul(token.c_str(), &end, 0);
    if (token.empty() || *end != '\0' || value > 0xFFFF)
        throw std::runtime_error(where + ": not a number: " + token);
    return static_cast<unsigned>(value);
}

Table Parse(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(path + ": cannot open");
    Table t;
    // Every section header gives the count of its records; a DBCSRANGE's ranges may stand
    // between the DBCSTABLEs of the lead bytes of the range before.
    enum class Section { None, Mb, Dbcs, Wc } section = Section::None;
    unsigned records = 0, ranges = 0;
    std::vector<unsigned>* dbcs = nullptr;
    std::size_t nextLead = 0;
    std::string line;
    for (unsigned lineNo = 1; std::getline(in, line); ++lineNo) {
        const std::string where = path + ":" + std::to_string(lineNo);
        if (auto semi = line.find(';'); semi != std::string::npos) line.resize(semi);
        std::istringstream fields(line);
        std::vector<std::string> tok;
        for (std::string f; fields >> f;) tok.push_back(f);
        if (tok.empty()) continue;
        const std::string& key = tok[0];
        if (key == "ENDCODEPAGE") break;
        if (key == "CODEPAGE") { t.number = Number(tok.at(1), where); continue; }
        if (key == "CPINFO") {
            t.byteDefault = Number(tok.at(2), where);
            t.unicodeDefault = Number(tok.at(3), where);
            continue;
        }
        auto open = [&](Section s) { section = s; records = Number(tok.at(1), where); };
        if (key == "MBTABLE") { open(Section::Mb); continue; }
        if (key == "WCTABLE") { open(Section::Wc); continue; }
        if (key == "DBCSRANGE") { ranges = Number(tok.at(1), where); section = Section::None; records = 0; continue; }
        if (key == "DBCSTABLE") {
            if (nextLead >= t.leads.size()) throw std::runtime_error(where + ": more tables than lead bytes");
            dbcs = &t.pairs[t.leads[nextLead++]];
            dbcs->assign(256, t.unicodeDefault);
            open(Section::Dbcs);
            continue;
        }
        if (tok.size() < 2) throw std::runtime_error(where + ": expected two fields");
        unsigned a = Number(tok[0], where), b = Number(tok[1], where);
        if (records > 0) {
            --records;
            switch (section) {
            case Section::Mb: t.single.at(a) = b; break;
            case Section::Dbcs: dbcs->at(a) = b; break;
            case Section::Wc: t.wide.at(a) = b; break;
            case Section::None: break;
            }
        } else if (ranges > 0) {
            --ranges;
            for (unsigned lead = a; lead <= b; ++lead) t.leads.push_back(lead);
        } else {
            throw std::runtime_error(where + ": more records than the section announced");
        }
    }
    if (t.number == 0) throw std::runtime_error(path + ": no CODEPAGE");
    if (nextLead != t.leads.size()) throw std::runtime_error(path + ": lead bytes without a table");
    for (auto& c : t.single) if (c == ~0u) c = t.unicodeDefault;
    for (auto& c : t.wide) if (c == ~0u) c = t.byteDefault;
    return t;
}

void Array(std::ostream& out, const char* type, const std::string& name, const std::vector<unsigned>& v) {
    out << "const " << type << ' ' << name << '[' << v.size() << "] = {";
    for (std::size_t i = 0; i < v.size(); ++i) out << (i % 16 ? "" : "\n") << v[i] << ',';
    out << "\n};\n";
}

void Emit(std::ostream& out, const Table& t) {
    const std::string n = std::to_string(t.number);
    std::vector<unsigned> lead(256, 0), pairs;
    for (const auto& [byte, chars] : t.pairs) {
        lead[byte] = static_cast<unsigned>(pairs.size() / 256 + 1);
        pairs.insert(pairs.end(), chars.begin(), chars.end());
    }
    if (pairs.empty()) pairs.assign(256, t.unicodeDefault);  // keeps the array non-empty
    // Pages of the code unit table that hold the same 256 codes are stored once.
    std::vector<unsigned> index(256), pages;
    std::map<std::vector<unsigned>, unsigned> seen;
    for (unsigned hi = 0; hi < 256; ++hi) {
        std::vector<unsigned> page(t.wide.begin() + hi * 256, t.wide.begin() + hi * 256 + 256);
        auto [it, added] = seen.emplace(page, static_cast<unsigned>(seen.size()));
        if (added) pages.insert(pages.end(), page.begin(), page.end());
        index[hi] = it->second;
    }
    if (seen.size() > 256) throw std::runtime_error("code page " + n + ": too many pages");
    // The pairs follow the single bytes in one array, so that one index covers both.
    std::vector<unsigned> chars(t.single);
    chars.insert(chars.end(), pairs.begin(), pairs.end());
    Array(out, "char16_t", "kChars" + n, chars);
    Array(out, "std::uint8_t", "kLead" + n, lead);
    Array(out, "std::uint8_t", "kWcIndex" + n, index);
    Array(out, "std::uint16_t", "kWcPages" + n, pages);
}

}  // namespace

int main(int argc, char** argv) try {
    if (argc < 3) {
        std::cerr << "usage: tablegen OUTPUT.cpp bestfitNNN.txt...\n";
        return 2;
    }
    std::map<unsigned, Table> tables;
    for (int i = 2; i < argc; ++i) {
        Table t = Parse(argv[i]);
        tables.emplace(t.number, std::move(t));
    }
    std::ostringstream out;
    out << "// Generated by tablegen from codepage/data; do not edit.\n"
           "#include \"codepage/PortableTable.hpp\"\n\n"
           "namespace korvan::codepage::detail {\nnamespace {\n";
    for (const auto& [number, t] : tables) Emit(out, t);
    out << "}  // namespace\n\nconst PortableTable kPortableTables[] = {\n";
    for (const auto& [number, t] : tables) {
        const std::string n = std::to_string(number);
        out << "    {" << n << ", " << t.unicodeDefault << ", kChars" << n << ", kLead" << n
            << ", kChars" << n << " + 256, kWcIndex" << n << ", kWcPages" << n << "},\n";
    }
    out << "};\nconst std::size_t kPortableTableCount = " << tables.size()
        << ";\n\n}  // namespace korvan::codepage::detail\n";
    std::ofstream file(argv[1], std::ios::binary);
    file << out.str();
    if (!file.flush()) throw std::runtime_error(std::string(argv[1]) + ": cannot write");
    return 0;
} catch (const std::exception& e) {
    std::cerr << "tablegen: " << e.what() << '\n';
    return 1;
}
