#pragma once

// What both plugin formats declare: the variants, their ports in one index
// order, and the boost port's range. The LV2 description and the LADSPA
// descriptors are written from these, so the code and the Turtle agree.

#include <cstdint>

// Port indices, the same in every variant and both formats: the two control
// ports, then the audio inputs, then the audio outputs, channel by channel.
inline constexpr std::uint32_t kBoostPort = 0;
inline constexpr std::uint32_t kLimitedPort = 1;
inline constexpr std::uint32_t kFirstAudioPort = 2;

inline constexpr float kBoostLowest = 0.0f;
inline constexpr float kBoostHighest = 4.0f;
inline constexpr float kBoostDefault = 1.0f;

// The most channels a variant carries (5.1).
inline constexpr std::int32_t kMostPluginChannels = 6;

// One channel of a variant: port symbols and names, and the LV2 port-group
// designation (pg:left ...) its position has.
struct PluginChannel {
    const char* inSymbol;
    const char* outSymbol;
    const char* inName;
    const char* outName;
    const char* designation;  // a port-groups term without prefix; null: none
};

struct PluginVariant {
    const char* label;       // the LADSPA label
    const char* fragment;    // the LV2 URI's fragment
    const char* name;        // what hosts show
    std::uint32_t ladspaId;  // the LADSPA unique id
    const char* lv2Group;    // the port-groups class of the audio ports; null: none
    std::int32_t channels;
    PluginChannel channel[kMostPluginChannels];
};

// Mono, stereo and 5.1. 5.1 carries its channels in the engine's order for
// that layout, the WAVE speaker mask's bit order 0x3F: front left, front
// right, centre, low frequency, rear left, rear right.
inline constexpr int kPluginVariants = 3;
extern const PluginVariant kVariants[kPluginVariants];

inline constexpr std::uint32_t PortCount(const PluginVariant& v)
{
    return kFirstAudioPort + 2 * static_cast<std::uint32_t>(v.channels);
}
inline constexpr std::uint32_t InputPort(std::int32_t channel)
{
    return kFirstAudioPort + static_cast<std::uint32_t>(channel);
}
inline constexpr std::uint32_t OutputPort(const PluginVariant& v, std::int32_t channel)
{
    return kFirstAudioPort + static_cast<std::uint32_t>(v.channels + channel);
}

// The LV2 URI shared by every variant; a variant's URI adds '#' and its
// fragment, its port groups '#', the fragment and "_in" or "_out".
inline constexpr const char* kLv2UriBase = "http://tarn.invalid/plugins/boost";
