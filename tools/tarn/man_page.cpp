#include "man_page.h"

#include <cctype>
#include <sstream>
#include <string_view>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

constexpr std::string_view kUsageLead = "Usage: ";
// A lead-in longer than this is the start of a sentence, not a heading.
constexpr int kMostHeadingWords = 4;
// A term and its description stand this many spaces apart, at least.
constexpr std::string_view kColumnGap = "  ";

std::vector<Lines> Paragraphs(const std::string& text)
{
    std::vector<Lines> paragraphs(1);
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) {
            if (!paragraphs.back().empty()) paragraphs.emplace_back();
            continue;
        }
        paragraphs.back().push_back(line);
    }
    if (paragraphs.back().empty()) paragraphs.pop_back();
    return paragraphs;
}

std::size_t Indent(const std::string& line) { return line.find_first_not_of(' '); }

std::string Trimmed(const std::string& line)
{
    const std::size_t first = line.find_first_not_of(' ');
    const std::size_t last = line.find_last_not_of(' ');
    return first == std::string::npos ? std::string() : line.substr(first, last - first + 1);
}

// Text that roff takes as it is: backslashes and minus signs spelled out,
// and no line that starts like a request.
std::string Escaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

std::string Upper(std::string text)
{
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string Quoted(const std::string& text) { return "\"" + Escaped(text) + "\""; }

struct LeadIn {
    std::string heading;
    bool dropped = false;  // "Heading: text" loses its heading; "Heading (...): text" keeps it whole
};

// "Exit status: 0 done" leads with "Exit status", "Blocks (one of):" with
// "Blocks"; a paragraph that starts a sentence ("With --json the same...")
// leads with nothing.
LeadIn FindLeadIn(const std::string& first)
{
    if (first.empty() || !std::isupper(static_cast<unsigned char>(first[0]))) return {};
    const std::size_t colon = first.find(':');
    const std::size_t bracket = first.find(" (");
    const std::size_t end = std::min(colon, bracket);
    if (end == std::string::npos) return {};
    const std::string heading = first.substr(0, end);
    int words = 1;
    for (char c : heading) {
        if (c == ' ') ++words;
        if (!std::isalpha(static_cast<unsigned char>(c)) && c != ' ' && c != '\'') return {};
    }
    if (words > kMostHeadingWords) return {};
    return {heading, end == colon};
}

// A line standing alone, with no end of sentence: a heading over the
// paragraphs after it.
bool IsTitle(const Lines& paragraph)
{
    if (paragraph.size() != 1 || Indent(paragraph[0]) != 0) return false;
    const char last = paragraph[0].back();
    return std::isalpha(static_cast<unsigned char>(last)) != 0;
}

class Writer {
public:
    Writer(const std::string& help, const std::string& version) : m_help(help), m_version(version) {}

    std::string Write()
    {
        const std::vector<Lines> paragraphs = Paragraphs(m_help);
        m_out << ".TH TARN 1 \"\" " << Quoted(m_version) << " \"User Commands\"\n";
        // Option names are looked up whole: never broken by hyphenation.
        m_out << ".nh\n.ad l\n";
        std::size_t next = 0;
        if (next < paragraphs.size() && paragraphs[0][0].rfind(kUsageLead, 0) == 0) {
            WriteSynopsisAndName(paragraphs[0], paragraphs.size() > 1 ? &paragraphs[1] : nullptr);
            next = 1;
        }
        m_out << ".SH DESCRIPTION\n";
        for (; next < paragraphs.size(); ++next) WriteParagraph(paragraphs[next]);
        return m_out.str();
    }

private:
    void WriteSynopsisAndName(const Lines& usage, const Lines* description)
    {
        if (description) {
            // The first sentence, up to its colon: "tarn makes audio files louder...".
            std::string sentence;
            for (const std::string& line : *description) sentence += (sentence.empty() ? "" : " ") + Trimmed(line);
            const std::size_t end = sentence.find_first_of(":.");
            const std::string summary = sentence.substr(0, end);
            const std::size_t space = summary.find(' ');
            m_out << ".SH NAME\n"
                  << Escaped(summary.substr(0, space)) << " \\- " << Escaped(summary.substr(space + 1)) << "\n";
        }
        m_out << ".SH SYNOPSIS\n.nf\n";
        for (const std::string& line : usage) {
            const std::string text = line.rfind(kUsageLead, 0) == 0 ? line.substr(kUsageLead.size()) : line;
            m_out << Escaped(Trimmed(text)) << "\n";
        }
        m_out << ".fi\n";
    }

    void WriteParagraph(const Lines& paragraph)
    {
        if (IsTitle(paragraph)) {
            m_out << ".SH " << Quoted(Upper(paragraph[0])) << "\n";
            m_underTitle = true;
            return;
        }
        std::size_t at = 0;
        const LeadIn lead = FindLeadIn(paragraph[0]);
        Lines text = paragraph;
        if (!lead.heading.empty()) {
            m_out << (m_underTitle ? ".SS " : ".SH ") << Quoted(m_underTitle ? lead.heading : Upper(lead.heading))
                  << "\n";
            if (lead.dropped) {
                text[0] = Trimmed(text[0].substr(text[0].find(':') + 1));
                if (text[0].empty())
                    at = 1;
                else
                    text[0][0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0][0])));
            }
        }
        bool filling = false;
        while (at < text.size()) {
            if (Indent(text[at]) == 0) {
                if (!filling) m_out << ".PP\n";
                filling = true;
                m_out << Escaped(text[at++]) << "\n";
                continue;
            }
            filling = false;
            at = text[at].find(kColumnGap, Indent(text[at])) != std::string::npos ? WriteTerms(text, at)
                                                                                  : WriteLiteral(text, at);
        }
    }

    // Lines at the block's indent, each with the lines indented deeper
    // under it, as a literal block: examples keep their layout.
    std::size_t WriteLiteral(const Lines& text, std::size_t at)
    {
        const std::size_t indent = Indent(text[at]);
        m_out << ".PP\n.nf\n.RS\n";
        for (; at < text.size() && Indent(text[at]) >= indent; ++at) m_out << Escaped(text[at].substr(indent)) << "\n";
        m_out << ".RE\n.fi\n";
        return at;
    }

    // "  TERM   description" with the description's further lines indented
    // deeper; a term too long for its column stands on a line of its own.
    std::size_t WriteTerms(const Lines& text, std::size_t at)
    {
        const std::size_t indent = Indent(text[at]);
        while (at < text.size() && Indent(text[at]) == indent) {
            const std::string& line = text[at];
            const std::size_t gap = line.find(kColumnGap, indent);
            const bool continued = at + 1 < text.size() && Indent(text[at + 1]) > indent;
            if (gap == std::string::npos && !continued) {
                // A closing remark at the list's indent.
                m_out << ".PP\n" << Escaped(Trimmed(line)) << "\n";
                ++at;
                continue;
            }
            m_out << ".TP\n.B " << Escaped(Trimmed(line.substr(indent, gap - indent))) << "\n";
            if (gap != std::string::npos) m_out << Escaped(Trimmed(line.substr(gap))) << "\n";
            for (++at; at < text.size() && Indent(text[at]) > indent; ++at) m_out << Escaped(Trimmed(text[at])) << "\n";
        }
        return at;
    }

    const std::string& m_help;
    const std::string& m_version;
    std::ostringstream m_out;
    bool m_underTitle = false;
};

}  // namespace

std::string ManPage(const std::string& help, const std::string& version) { return Writer(help, version).Write(); }
