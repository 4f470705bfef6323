// Writes the bundle's manifest.ttl and tarn.ttl from the plugin layout, at
// build time: write_ttl BUNDLE_DIR SHARED_OBJECT_NAME.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "boost_processor.h"
#include "plugin_layout.h"

namespace {

// Serves tarn.ttl; the manifest writes its own two prefixes. A prefixed name used by the writers
// below without a declaration here would make the file invalid Turtle.
constexpr const char* kPrefixes =
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix pg: <http://lv2plug.in/ns/ext/port-groups#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
    "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
    "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
    "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n"
    "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n\n";

constexpr const char* kProjectName = "Tarn";

// Steps a host with stepped controls gives the boost: 0.01 apart over [0, 4].
constexpr int kBoostRangeSteps = 401;

// Both files name a plugin through this function, so the manifest entry and the description share
// one subject. Two variants with the same fragment would merge into one plugin.
std::string Uri(const PluginVariant& v) { return std::string(kLv2UriBase) + "#" + v.fragment; }

// Serves the definition of a group as well as the references from ports and plugin, so the names
// cannot drift apart.
std::string GroupUri(const PluginVariant& v, bool input) { return Uri(v) + (input ? "_in" : "_out"); }

// Keeps one decimal: 4.0f gives "4.0", but a limit of 0.25 would come out as 0.2. The decimal
// point that Turtle needs holds because the program leaves the C locale in place.
std::string Number(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(value));
    return text;
}

// The object name goes into angle brackets as a relative reference, resolved against the
// manifest's own location. The tarn.ttl named here must match the file name main writes.
void WriteManifest(std::ostream& out, const std::string& object)
{
    out << "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
           "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n\n";
    for (const PluginVariant& v : kVariants)
        out << "<" << Uri(v) << ">\n    a lv2:Plugin ;\n    lv2:binary <" << object
            << "> ;\n    rdfs:seeAlso <tarn.ttl> .\n\n";
}

void WriteGroups(std::ostream& out, const PluginVariant& v)
{
    // Without a group nothing may refer to one: WriteAudioPort and WritePlugin make the same null
    // test, and the three must change together.
    if (v.lv2Group == nullptr) return;
    for (const bool input : {true, false}) {
        const char* side = input ? "in" : "out";
        out << "<" << GroupUri(v, input) << ">\n    a pg:" << v.lv2Group
            << " , pg:" << (input ? "InputGroup" : "OutputGroup") << " ;\n    lv2:symbol \"" << side
            << "\" ;\n    lv2:name \"" << (input ? "Input" : "Output") << "\" .\n\n";
    }
}

// Adds one element to the lv2:port list that WritePlugin has opened. The leading comma needs an
// element before it, and the closing full stop is left to WritePlugin.
void WriteAudioPort(std::ostream& out, const PluginVariant& v, std::int32_t c, bool input)
{
    const PluginChannel& ch = v.channel[c];
    out << " , [\n        a lv2:AudioPort , " << (input ? "lv2:InputPort" : "lv2:OutputPort")
        << " ;\n        lv2:index " << (input ? InputPort(c) : OutputPort(v, c)) << " ;\n        lv2:symbol \""
        << (input ? ch.inSymbol : ch.outSymbol) << "\" ;\n        lv2:name \"" << (input ? ch.inName : ch.outName)
        << "\"";
    // The semicolon leads the added properties, so a port without a group ends with no stray
    // separator.
    if (v.lv2Group != nullptr)
        out << " ;\n        pg:group <" << GroupUri(v, input) << "> ;\n        lv2:designation pg:" << ch.designation;
    out << "\n    ]";
}

void WritePlugin(std::ostream& out, const PluginVariant& v)
{
    // Groups are subjects of their own, so they have to be complete before the plugin's statement
    // begins.
    WriteGroups(out, v);
    out << "<" << Uri(v) << ">\n"
        << "    a lv2:Plugin , lv2:AmplifierPlugin ;\n"
        << "    doap:name \"" << v.name << "\" ;\n"
        << "    lv2:project [ doap:name \"" << kProjectName << "\" ] ;\n"
        << "    lv2:optionalFeature lv2:hardRTCapable , opts:options , bufsz:boundedBlockLength , urid:map ;\n"
        << "    opts:supportedOption bufsz:maxBlockLength , bufsz:nominalBlockLength ;\n";
    if (v.lv2Group != nullptr)
        out << "    pg:mainInput <" << GroupUri(v, true) << "> ;\n    pg:mainOutput <" << GroupUri(v, false) << "> ;\n";
    // These two control ports are written for every variant, which guarantees the element that the
    // first audio port's comma follows.
    out << "    lv2:port [\n"
        << "        a lv2:InputPort , lv2:ControlPort ;\n"
        << "        lv2:index " << kBoostPort << " ;\n"
        << "        lv2:symbol \"boost\" ;\n"
        << "        lv2:name \"Boost\" ;\n"
        << "        lv2:default " << Number(kBoostDefault) << " ;\n"
        << "        lv2:minimum " << Number(kBoostLowest) << " ;\n"
        << "        lv2:maximum " << Number(kBoostHighest) << " ;\n"
        << "        pprops:rangeSteps " << kBoostRangeSteps << " ;\n"
        << "        units:unit units:coef\n"
        << "    ] , [\n"
        << "        a lv2:OutputPort , lv2:ControlPort ;\n"
        << "        lv2:index " << kLimitedPort << " ;\n"
        << "        lv2:symbol \"limited\" ;\n"
        << "        lv2:name \"Limited\" ;\n"
        << "        lv2:default 0.0 ;\n"
        << "        lv2:minimum 0.0 ;\n"
        << "        lv2:maximum 1.0 ;\n"
        << "        units:unit units:coef\n"
        << "    ]";
    for (std::int32_t c = 0; c < v.channels; ++c) WriteAudioPort(out, v, c, true);
    for (std::int32_t c = 0; c < v.channels; ++c) WriteAudioPort(out, v, c, false);
    out << " .\n\n";
}

bool WriteFile(const std::string& path, void (*write)(std::ostream&, const std::string&), const std::string& arg)
{
    // A file that fails to open leaves the stream in a failed state; the output then does nothing
    // and the test after close reports it.
    std::ofstream out(path);
    write(out, arg);
    // Closing flushes what is still buffered, so a full disk may show only here. Testing the
    // stream before this would miss it.
    out.close();
    if (!out) std::cerr << "write_ttl: cannot write " << path << "\n";
    return static_cast<bool>(out);
}

// The unnamed parameter is there to fit the function pointer WriteFile takes.
void WriteDescription(std::ostream& out, const std::string&)
{
    out << kPrefixes;
    for (const PluginVariant& v : kVariants) WritePlugin(out, v);
}

}  // namespace

// Exit status 2 means wrong arguments, 1 a file that could not be written, 0 that both are
// complete.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: write_ttl BUNDLE_DIR SHARED_OBJECT_NAME\n";
        return 2;
    }
    const std::string dir = argv[1];
    // A failed manifest ends the work before tarn.ttl is tried. BUNDLE_DIR must already exist,
    // since opening an ofstream creates no directory.
    const bool ok = WriteFile(dir + "/manifest.ttl", WriteManifest, argv[2]) &&
                    WriteFile(dir + "/tarn.ttl", WriteDescription, std::string());
    return ok ? 0 : 1;
}
