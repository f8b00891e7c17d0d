// Stands in for xdg-open in the desktop opener's tests. Writes its argument vector, each entry
// followed by a NUL byte, to "<process id>.args" in the folder named by OBX_FAKE_XDG_OPEN_RECORDS;
// the file appears complete or not at all.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    const char* folder = std::getenv("OBX_FAKE_XDG_OPEN_RECORDS");
    if (folder == nullptr)
        return 2;
    const std::string name = std::string(folder) + "/" + std::to_string(::getpid());
    const std::string partial = name + ".partial";
    FILE* out = std::fopen(partial.c_str(), "wb");
    if (out == nullptr)
        return 3;
    for (int i = 0; i < argc; ++i)
        std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, out);
    if (std::fclose(out) != 0)
        return 3;
    return std::rename(partial.c_str(), (name + ".args").c_str()) == 0 ? 0 : 3;
}
