// read_only_key.exe PATH: creates the key PATH (below HKEY_CLASSES_ROOT, in
// this program's registry view) so that anyone may read it and no one may
// write or delete it, as a registry that denies setup a key it writes.
// Exit status 0 when the key is in place, 1 otherwise.

#include <cstdio>
#include <string>

#include "registry_view.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: read_only_key PATH\n");
        return 1;
    }
    const std::string path = argv[1];
    if (!tarn::test::CreateReadOnlyKey(std::wstring(path.begin(), path.end()))) {
        std::fprintf(stderr, "read_only_key: cannot create %s read-only\n", path.c_str());
        return 1;
    }
    return 0;
}
