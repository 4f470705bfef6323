// The LADSPA plugins: three descriptors in one library over the shared
// processor. LADSPA announces no block length: the processor takes its
// fallback and cuts longer blocks into pieces.

#include <ladspa.h>

#include "boost_processor.h"
#include "plugin_layout.h"

namespace {

// Room for the widest variant: 2 control ports, 6 inputs and 6 outputs make 14. Narrower variants
// leave the tail of each table unused.
constexpr std::uint32_t kMostPorts = kFirstAudioPort + 2 * kMostPluginChannels;

constexpr const char* kMaker = "The Tarn developers";
// No licence has been granted; the package's copyright file says the same.
constexpr const char* kCopyright = "Copyright the Tarn maintainers; all rights reserved";

// A variant's descriptor and the port tables it points into.
struct VariantTables {
    LADSPA_PortDescriptor descriptors[kMostPorts];
    const char* names[kMostPorts];
    LADSPA_PortRangeHint hints[kMostPorts];
    // Points into the three arrays above, so a copied VariantTables would still refer to the
    // original's tables.
    LADSPA_Descriptor descriptor;
};

LADSPA_Handle Instantiate(const LADSPA_Descriptor* descriptor, unsigned long sampleRate)
{
    // Undoes PortCount: 14 ports give (14 - 2) / 2 = 6 channels, 4 ports give 1.
    const auto channels = static_cast<std::int32_t>((descriptor->PortCount - kFirstAudioPort) / 2);
    // Length 0 selects the fallback of 8192 frames. Null, when memory runs out, tells the host
    // that instantiation failed.
    return MakeBoostProcessor(channels, static_cast<double>(sampleRate), 0);
}

void ConnectPort(LADSPA_Handle instance, unsigned long port, LADSPA_Data* data)
{
    static_cast<BoostProcessor*>(instance)->ConnectPort(static_cast<std::uint32_t>(port), data);
}

void Activate(LADSPA_Handle instance) { static_cast<BoostProcessor*>(instance)->Activate(); }

void Run(LADSPA_Handle instance, unsigned long frames)
{
    // Longer blocks than 32 bits count are a host's fault; none is seen.
    static_cast<BoostProcessor*>(instance)->Run(static_cast<std::uint32_t>(frames));
}

// Pairs with the new in MakeBoostProcessor.
void Cleanup(LADSPA_Handle instance) { delete static_cast<BoostProcessor*>(instance); }

void Describe(const PluginVariant& v, VariantTables& t)
{
    t.descriptors[kBoostPort] = LADSPA_PORT_INPUT | LADSPA_PORT_CONTROL;
    t.names[kBoostPort] = "Boost";
    // Hints only advise the host, so HeldBoost still clamps what arrives at run time.
    t.hints[kBoostPort] = {LADSPA_HINT_BOUNDED_BELOW | LADSPA_HINT_BOUNDED_ABOVE | LADSPA_HINT_DEFAULT_1, kBoostLowest,
                           kBoostHighest};
    t.descriptors[kLimitedPort] = LADSPA_PORT_OUTPUT | LADSPA_PORT_CONTROL;
    t.names[kLimitedPort] = "Limited";
    t.hints[kLimitedPort] = {LADSPA_HINT_BOUNDED_BELOW | LADSPA_HINT_BOUNDED_ABOVE, 0.0f, 1.0f};
    for (std::int32_t c = 0; c < v.channels; ++c) {
        // Inputs come first, then outputs: stereo has inputs at 2 and 3, outputs at 4 and 5.
        const std::uint32_t in = InputPort(c);
        const std::uint32_t out = OutputPort(v, c);
        t.descriptors[in] = LADSPA_PORT_INPUT | LADSPA_PORT_AUDIO;
        t.descriptors[out] = LADSPA_PORT_OUTPUT | LADSPA_PORT_AUDIO;
        t.names[in] = v.channel[c].inName;
        t.names[out] = v.channel[c].outName;
        t.hints[in] = {0, 0.0f, 0.0f};
        t.hints[out] = {0, 0.0f, 0.0f};
    }
    LADSPA_Descriptor& d = t.descriptor;
    d.UniqueID = v.ladspaId;
    d.Label = v.label;
    // Rests on Run allocating nothing and taking no lock; work added there must keep to that.
    // In-place use is not ruled out, since Boost copies a piece's inputs before it writes outputs.
    d.Properties = LADSPA_PROPERTY_HARD_RT_CAPABLE;
    d.Name = v.name;
    d.Maker = kMaker;
    d.Copyright = kCopyright;
    d.PortCount = PortCount(v);
    d.PortDescriptors = t.descriptors;
    d.PortNames = t.names;
    d.PortRangeHints = t.hints;
    d.ImplementationData = nullptr;
    d.instantiate = Instantiate;
    d.connect_port = ConnectPort;
    d.activate = Activate;
    d.run = Run;
    // Null marks the optional adding mode as not offered, so the gain setter below is null too.
    d.run_adding = nullptr;
    d.set_run_adding_gain = nullptr;
    d.deactivate = nullptr;
    d.cleanup = Cleanup;
}

struct Library {
    VariantTables variants[kPluginVariants];

    Library()
    {
        for (int i = 0; i < kPluginVariants; ++i) Describe(kVariants[i], variants[i]);
    }
};

// Filled when the library loads. kVariants holds only constants, so it is ready by then whatever
// the order of the source files.
const Library kLibrary;

}  // namespace

extern "C" __attribute__((visibility("default"))) const LADSPA_Descriptor* ladspa_descriptor(unsigned long index)
{
    // Null past the last index ends the host's enumeration.
    return index < kPluginVariants ? &kLibrary.variants[index].descriptor : nullptr;
}
