#pragma once

// The manual page, written from the help text itself so that `man tarn` and
// `tarn --help` can never say different things.

#include <string>

// The help's paragraphs as roff (man macros): its usage lines become the
// synopsis, the first sentence the name line, a paragraph led by a heading
// ("Exit status: ...", "Pipes: ...") a section, a line standing alone a
// section of its own under which led paragraphs are subsections, indented
// lines with a column gap a list of terms, other indented lines a literal
// block.
std::string ManPage(const std::string& help, const std::string& version);
