// The manual page's writer on small help texts: each shape of paragraph the
// help uses becomes its roff form, and text that roff would take for a
// request or an escape comes out as text.

#include <gtest/gtest.h>

#include "man_page.h"

namespace {

// Passes one small help text through ManPage and looks for the roff fragment that each shape of
// paragraph should give. Indentation, blank lines and colons in the text tell the shapes apart, so
// changing its layout changes what is tested.
constexpr const char* kHelp = R"(Usage: demo run IN OUT [options]
       demo --help

demo turns files around: it reads IN backwards.
It writes OUT.

Examples:
  demo run a.wav b.wav
    --a 1

Options:
  --a N            Turns by N.
  -b, --bee-line NAME
                   Long term,
                   two lines.
  A closing remark.

Exit status: 0 done; 1 not.

The inner terms

The turn (--a): how it turns.

.dot first, a back\slash and 'quotes'
)";

bool Has(const std::string& page, const std::string& part) { return page.find(part) != std::string::npos; }

TEST(ManPage, EachShapeOfTheHelpBecomesItsRoff)
{
    // The title is expected to say TARN although the help speaks of demo: only the version text
    // comes from the second argument.
    const std::string page = ManPage(kHelp, "demo 1.2");
    const struct {
        const char* what;
        // C++ escaping doubles each backslash. In roff, \- is a literal minus, \e prints a
        // backslash, and \& before a leading dot keeps the line from being read as a request.
        const char* roff;
    } kCases[] = {
        {"the title with the version", ".TH TARN 1 \"\" \"demo 1.2\" \"User Commands\"\n"},
        {"the name line, to the first colon", ".SH NAME\ndemo \\- turns files around\n"},
        {"the usage lines as the synopsis", ".SH SYNOPSIS\n.nf\ndemo run IN OUT [options]\ndemo \\-\\-help\n.fi\n"},
        {"examples as a literal block",
         ".SH \"EXAMPLES\"\n.PP\n.nf\n.RS\ndemo run a.wav b.wav\n  \\-\\-a 1\n.RE\n.fi\n"},
        {"a term and its description", ".SH \"OPTIONS\"\n.TP\n.B \\-\\-a N\nTurns by N.\n"},
        {"a term on a line of its own", ".TP\n.B \\-b, \\-\\-bee\\-line NAME\nLong term,\ntwo lines.\n"},
        {"a remark at the list's indent", ".PP\nA closing remark.\n"},
        {"a heading led paragraph, heading dropped", ".SH \"EXIT STATUS\"\n.PP\n0 done; 1 not.\n"},
        {"a line alone as a section", ".SH \"THE INNER TERMS\"\n"},
        {"a led paragraph under it, kept whole", ".SS \"The turn\"\n.PP\nThe turn (\\-\\-a): how it turns.\n"},
        {"a request-like line and a backslash", "\\&.dot first, a back\\eslash and 'quotes'\n"},
    };
    // Each fragment is sought separately, so the order of the sections is not checked.
    for (const auto& c : kCases) EXPECT_TRUE(Has(page, c.roff)) << c.what << "\n" << page;
    EXPECT_TRUE(Has(page, ".nh\n")) << "options must not be hyphenated";
}

}  // namespace
