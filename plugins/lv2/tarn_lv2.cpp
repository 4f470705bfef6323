// The LV2 plugins: one descriptor per variant over the shared processor.

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstring>
#include <string>

#include "boost_processor.h"
#include "plugin_layout.h"

namespace {

// The block length the host announces: the maximum, else the nominal length,
// else none (0). Options need the URID map to be read.
std::int32_t AnnouncedBlockFrames(const LV2_Feature* const* features)
{
    // The two features may come in either order, so both are collected before any option is read.
    const LV2_URID_Map* map = nullptr;
    const LV2_Options_Option* options = nullptr;
    for (int i = 0; features != nullptr && features[i] != nullptr; ++i) {
        if (std::strcmp(features[i]->URI, LV2_URID__map) == 0)
            map = static_cast<const LV2_URID_Map*>(features[i]->data);
        else if (std::strcmp(features[i]->URI, LV2_OPTIONS__options) == 0)
            options = static_cast<const LV2_Options_Option*>(features[i]->data);
    }
    // With 0 the processor takes its fallback length.
    if (map == nullptr || options == nullptr) return 0;
    const LV2_URID maxKey = map->map(map->handle, LV2_BUF_SIZE__maxBlockLength);
    const LV2_URID nominalKey = map->map(map->handle, LV2_BUF_SIZE__nominalBlockLength);
    const LV2_URID intType = map->map(map->handle, LV2_ATOM__Int);
    std::int32_t nominal = 0;
    // The list ends at an entry whose key is zero and whose value is null.
    for (const LV2_Options_Option* o = options; o->key != 0 || o->value != nullptr; ++o) {
        // The type and size are checked before the value is read as a 32-bit integer.
        if (o->type != intType || o->size != sizeof(std::int32_t) || o->value == nullptr) continue;
        const std::int32_t value = *static_cast<const std::int32_t*>(o->value);
        if (value <= 0) continue;
        // The maximum wins wherever it stands: nominal 512 followed by maximum 4096 returns 4096.
        // The nominal length is held back until the list ends without one.
        if (o->key == maxKey) return value;
        if (o->key == nominalKey) nominal = value;
    }
    return nominal;
}

// Each variant gets its own function, so the channel count comes straight from kVariants. Null
// tells the host that instantiation failed.
template <int kVariant>
LV2_Handle Instantiate(const LV2_Descriptor*, double sampleRate, const char*, const LV2_Feature* const* features)
{
    return MakeBoostProcessor(kVariants[kVariant].channels, sampleRate, AnnouncedBlockFrames(features));
}

void ConnectPort(LV2_Handle instance, std::uint32_t port, void* data)
{
    static_cast<BoostProcessor*>(instance)->ConnectPort(port, data);
}

void Activate(LV2_Handle instance) { static_cast<BoostProcessor*>(instance)->Activate(); }

void Run(LV2_Handle instance, std::uint32_t frames) { static_cast<BoostProcessor*>(instance)->Run(frames); }

void Cleanup(LV2_Handle instance) { delete static_cast<BoostProcessor*>(instance); }

// No extension is offered, whatever URI the host asks for.
const void* ExtensionData(const char*) { return nullptr; }

// Variant 1 gives the base followed by "#stereo".
std::string VariantUri(int variant) { return std::string(kLv2UriBase) + "#" + kVariants[variant].fragment; }

template <int kVariant>
LV2_Descriptor MakeDescriptor(const std::string& uri)
{
    // The descriptor keeps only the pointer to the text, so the string passed in must outlive it;
    // a temporary would leave it dangling.
    return {uri.c_str(), Instantiate<kVariant>, ConnectPort, Activate, Run, nullptr, Cleanup, ExtensionData};
}

// Must stay above kDescriptors: objects in one file are initialised in order of declaration, and
// the descriptors take pointers into these strings.
const std::string kUris[kPluginVariants] = {VariantUri(0), VariantUri(1), VariantUri(2)};
const LV2_Descriptor kDescriptors[kPluginVariants] = {MakeDescriptor<0>(kUris[0]), MakeDescriptor<1>(kUris[1]),
                                                      MakeDescriptor<2>(kUris[2])};

}  // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(std::uint32_t index)
{
    // Hosts count up from 0 until they get null, here at index 3.
    return index < kPluginVariants ? &kDescriptors[index] : nullptr;
}
