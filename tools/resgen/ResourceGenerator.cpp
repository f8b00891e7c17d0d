// obx_resgen: turns the resource manifest into the C++ sources of the embedded resource tables.
//
//   obx_resgen <manifest> <resources folder> <output folder> [<depfile>]
//
// Writes into the output folder:
//   ProductResources.cpp, FrameworkResources.cpp  the tables (see resources/ResourceTables.h)
//   NamedBlocks.h, NamedBlocks.cpp               the blocks used directly, outside the tables,
//                                                one obx::resources::blocks::<name> each
//   resource_sizes.tsv                           one line per entry with the sizes the tables
//                                                answer and the generator named, for tests
// and, when asked, a Make-style dependency file listing the manifest and every resource file.
// Files are rewritten only when their content changes, so an unchanged table is not recompiled.

#include <zlib.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
enum class Storage
{
    raw,
    zlib,
    dataOnly
};

struct Entry
{
    std::string table;
    int id = 0;
    std::string name; // the C++ name of a block; the id as text for table entries
    Storage storage = Storage::raw;
    std::string file;
    std::string generator;
    std::string path;
    int line = 0;
    std::vector<unsigned char> content;
    std::vector<unsigned char> stored;
};

std::string storageName(Storage s)
{
    switch (s)
    {
        case Storage::raw: return "raw";
        case Storage::zlib: return "zlib";
        case Storage::dataOnly: return "data-only";
    }
    return {};
}

std::vector<unsigned char> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (! in)
        throw std::runtime_error("cannot read " + path);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeIfChanged(const std::string& path, const std::string& text)
{
    {
        std::ifstream in(path, std::ios::binary);
        if (in)
        {
            std::string existing((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (existing == text)
                return;
        }
    }
    const std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        if (! out.flush())
            throw std::runtime_error("cannot write " + temp);
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0)
        throw std::runtime_error("cannot replace " + path);
}

// A zlib stream (RFC 1950) of the content. Its length must differ from the content's, or a
// loader would take the entry for raw bytes; another compression level settles a tie.
std::vector<unsigned char> deflateZlib(const std::vector<unsigned char>& content)
{
    for (int level : { Z_BEST_COMPRESSION, 8, 6, 4, 1 })
    {
        uLongf length = compressBound(static_cast<uLong>(content.size()));
        std::vector<unsigned char> out(length);
        if (compress2(out.data(), &length, content.data(), static_cast<uLong>(content.size()), level) != Z_OK)
            throw std::runtime_error("zlib compression failed");
        out.resize(length);
        if (out.size() != content.size())
            return out;
    }
    throw std::runtime_error("compressed size equals the file size at every level");
}

bool isIdentifier(const std::string& text)
{
    if (text.empty() || std::isdigit(static_cast<unsigned char>(text.front())))
        return false;
    for (unsigned char c : text)
        if (! std::isalnum(c) && c != '_')
            return false;
    return true;
}

std::vector<Entry> parseManifest(const std::string& manifestPath, const std::string& resourceDir)
{
    std::ifstream in(manifestPath);
    if (! in)
        throw std::runtime_error("cannot read " + manifestPath);

    std::vector<Entry> entries;
    std::map<std::pair<std::string, std::string>, int> seen;
    std::string text;
    for (int lineNumber = 1; std::getline(in, text); ++lineNumber)
    {
        if (auto hash = text.find('#'); hash != std::string::npos)
            text.erase(hash);
        std::istringstream fields(text);
        std::string table, id, storage, file, generator, extra;
        if (! (fields >> table))
            continue;

        const auto where = manifestPath + ":" + std::to_string(lineNumber) + ": ";
        if (! (fields >> id >> storage >> file >> generator) || (fields >> extra))
            throw std::runtime_error(where + "expected: table id storage file generator");

        Entry e;
        e.table = table;
        e.file = file;
        e.generator = generator;
        e.line = lineNumber;
        if (table != "product" && table != "framework" && table != "block")
            throw std::runtime_error(where + "table must be product, framework or block");

        if (table == "block")
        {
            if (! isIdentifier(id))
                throw std::runtime_error(where + "a block's id must be a C++ name");
            e.name = id;
        }
        else
        {
            std::size_t used = 0;
            try
            {
                e.id = std::stoi(id, &used);
            }
            catch (...)
            {
                used = 0;
            }
            if (used != id.size() || e.id <= 0)
                throw std::runtime_error(where + "id must be a positive integer");
            e.name = std::to_string(e.id);
        }

        if (storage == "raw")
            e.storage = Storage::raw;
        else if (storage == "zlib")
            e.storage = Storage::zlib;
        else if (storage == "data-only")
            e.storage = Storage::dataOnly;
        else
            throw std::runtime_error(where + "storage must be raw, zlib or data-only");
        if (table == "block" && e.storage == Storage::dataOnly)
            throw std::runtime_error(where + "a block keeps its sizes: raw or zlib");

        if (file.find("..") != std::string::npos || file.front() == '/')
            throw std::runtime_error(where + "file must lie inside the resources folder");
        // Every file says which tool made it, so stand-ins and stale outputs can be traced.
        if (generator.rfind("tools/", 0) != 0 || generator.size() <= 6 || generator.find("..") != std::string::npos
            || ! std::filesystem::is_directory(std::filesystem::path(resourceDir) / ".." / generator))
            throw std::runtime_error(where + "generator must name a folder in tools/");
        if (auto [it, inserted] = seen.emplace(std::make_pair(table, e.name), lineNumber); ! inserted)
            throw std::runtime_error(where + "id already listed on line " + std::to_string(it->second));

        e.path = resourceDir + "/" + file;
        e.content = readFile(e.path);
        if (e.content.size() > 0x7fffffffu)
            throw std::runtime_error(where + "file too large");
        e.stored = e.storage == Storage::zlib ? deflateZlib(e.content) : e.content;
        entries.push_back(std::move(e));
    }
    return entries;
}

// The bytes as one string literal: printable characters as they are, the rest as three-digit
// octal escapes (which never swallow a following digit).
void appendLiteral(std::string& out, const std::vector<unsigned char>& bytes)
{
    out += "    \"";
    int column = 0;
    for (unsigned char c : bytes)
    {
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?')
        {
            out += static_cast<char>(c);
            column += 1;
        }
        else
        {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\%03o", c);
            out += escape;
            column += 4;
        }
        if (column >= 96)
        {
            out += "\"\n    \"";
            column = 0;
        }
    }
    out += "\"";
}

std::string tableSource(const std::vector<Entry>& entries, const std::string& table)
{
    const std::string functionName = table == "product" ? "findProductEntry" : "findFrameworkEntry";
    std::string out;
    out += "// Generated by tools/resgen from resources/manifest.txt. Do not edit.\n";
    out += "#include \"resources/ResourceTables.h\"\n\nnamespace\n{\n";

    std::string cases;
    for (const auto& e : entries)
    {
        if (e.table != table)
            continue;
        const auto name = table + "_" + std::to_string(e.id);
        const bool sized = e.storage != Storage::dataOnly;
        out += "// " + e.file + " (" + storageName(e.storage) + ")\n";
        out += "const char " + name + "_data[] =\n";
        appendLiteral(out, e.stored);
        out += ";\n";
        out += "constexpr obx::resources::TableEntry " + name + " { "
               + (sized ? std::to_string(e.content.size()) : "-1") + ", "
               + (sized ? std::to_string(e.stored.size()) : "-1") + ", " + name + "_data, "
               + std::to_string(e.stored.size()) + " };\n\n";
        cases += "        case " + std::to_string(e.id) + ": return &" + name + ";\n";
    }

    out += "}\n\nnamespace obx::resources\n{\n";
    out += "const TableEntry* " + functionName + "(int id) noexcept\n{\n";
    if (cases.empty())
    {
        out += "    (void) id;\n    return nullptr;\n";
    }
    else
    {
        out += "    switch (id)\n    {\n" + cases + "        default: return nullptr;\n    }\n";
    }
    out += "}\n}\n";
    return out;
}

std::string blocksHeader(const std::vector<Entry>& entries)
{
    std::string out;
    out += "// Generated by tools/resgen from resources/manifest.txt. Do not edit.\n";
    out += "#pragma once\n\n#include \"resources/ResourceTables.h\"\n\n";
    out += "// The embedded blocks used directly, outside the resource tables: the stored bytes with\n";
    out += "// their stored and full size (equal for a raw block, else a zlib stream).\n";
    out += "namespace obx::resources::blocks\n{\n";
    for (const auto& e : entries)
        if (e.table == "block")
            out += "extern const TableEntry " + e.name + "; // " + e.file + " (" + storageName(e.storage) + ")\n";
    out += "}\n\nnamespace obx::resources\n{\n";
    out += "// The block of that name, or nullptr (for tools and tests that walk the manifest).\n";
    out += "const TableEntry* findNamedBlock(const char* name) noexcept;\n}\n";
    return out;
}

std::string blocksSource(const std::vector<Entry>& entries)
{
    std::string out;
    out += "// Generated by tools/resgen from resources/manifest.txt. Do not edit.\n";
    out += "#include \"resources/NamedBlocks.h\"\n\n#include <cstring>\n\nnamespace\n{\n";
    std::string definitions, lookups;
    for (const auto& e : entries)
    {
        if (e.table != "block")
            continue;
        lookups += "    if (std::strcmp(name, \"" + e.name + "\") == 0)\n        return &blocks::" + e.name + ";\n";
        out += "// " + e.file + " (" + storageName(e.storage) + ")\n";
        out += "const char " + e.name + "_data[] =\n";
        appendLiteral(out, e.stored);
        out += ";\n\n";
        definitions += "const TableEntry " + e.name + " { " + std::to_string(e.content.size()) + ", "
                       + std::to_string(e.stored.size()) + ", " + e.name + "_data, "
                       + std::to_string(e.stored.size()) + " };\n";
    }
    out += "}\n\nnamespace obx::resources::blocks\n{\n" + definitions + "}\n\n";
    out += "namespace obx::resources\n{\nconst TableEntry* findNamedBlock(const char* name) noexcept\n{\n";
    out += "    if (name == nullptr)\n        return nullptr;\n" + lookups + "    return nullptr;\n}\n}\n";
    return out;
}

std::string sizeManifest(const std::vector<Entry>& entries)
{
    std::string out = "# table\tid\tstorage\tfull_size\tstored_size\tdata_length\tfile\tgenerator\n";
    for (const auto& e : entries)
    {
        const bool sized = e.storage != Storage::dataOnly;
        out += e.table + "\t" + e.name + "\t" + storageName(e.storage) + "\t"
               + (sized ? std::to_string(e.content.size()) : "-1") + "\t"
               + (sized ? std::to_string(e.stored.size()) : "-1") + "\t" + std::to_string(e.stored.size()) + "\t"
               + e.file + "\t" + e.generator + "\n";
    }
    return out;
}

std::string escapeForDepfile(const std::string& path)
{
    std::string out;
    for (char c : path)
    {
        if (c == ' ' || c == '#')
            out += '\\';
        if (c == '$')
            out += '$';
        out += c;
    }
    return out;
}
}

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 5)
    {
        std::cerr << "usage: obx_resgen <manifest> <resources folder> <output folder> [<depfile>]\n";
        return 2;
    }
    try
    {
        const std::string manifest = argv[1];
        const std::string outDir = argv[3];
        const auto entries = parseManifest(manifest, argv[2]);

        writeIfChanged(outDir + "/ProductResources.cpp", tableSource(entries, "product"));
        writeIfChanged(outDir + "/FrameworkResources.cpp", tableSource(entries, "framework"));
        writeIfChanged(outDir + "/NamedBlocks.h", blocksHeader(entries));
        writeIfChanged(outDir + "/NamedBlocks.cpp", blocksSource(entries));
        writeIfChanged(outDir + "/resource_sizes.tsv", sizeManifest(entries));

        if (argc == 5)
        {
            std::string deps
                = escapeForDepfile(outDir + "/ProductResources.cpp") + ": \\\n  " + escapeForDepfile(manifest);
            for (const auto& e : entries)
                deps += " \\\n  " + escapeForDepfile(e.path);
            writeIfChanged(argv[4], deps + "\n");
        }
    }
    catch (const std::exception& error)
    {
        std::cerr << "obx_resgen: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
