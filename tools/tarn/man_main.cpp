// tarn_man: writes tarn's manual page (roff) to standard output, from the
// very help text `tarn --help` prints.

#include <cstdio>
#include <string>

#include "man_page.h"
#include "options.h"

int main()
{
    std::string version = VersionText();  // "tarn X.Y\n"
    while (!version.empty() && version.back() == '\n') version.pop_back();
    const std::string page = ManPage(HelpText(), version);
    return std::fwrite(page.data(), 1, page.size(), stdout) == page.size() && std::fflush(stdout) == 0 ? 0 : 1;
}
