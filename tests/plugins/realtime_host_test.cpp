// A small host that loads the real LV2 and LADSPA shared objects, the way
// audio hosts do, and proves that run allocates nothing, takes no lock and
// makes no system call (each run is made on a thread the kernel ends at
// its first one, and read and write are counted):
// every variant, at blocks up to and past the length announced (or the
// processor's fallback), apart and in place. Each run's output is also the
// shared processor's for the same block length, so the host's options are
// the ones taken.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <ladspa.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "boost_processor.h"
#include "call_counters.h"
#include "plugin_layout.h"
#include "plugin_test_support.h"

namespace {

using plugin_test::Planar;
using plugin_test::SameBits;

constexpr double kRate = 44100.0;
constexpr std::int32_t kAnnouncedMax = 256;

// One shared object, open for the test's length.
class Library {
public:
    explicit Library(const char* path) : m_handle(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
    ~Library()
    {
        if (m_handle != nullptr) dlclose(m_handle);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    void* Symbol(const char* name) const { return m_handle == nullptr ? nullptr : dlsym(m_handle, name); }
    const char* Error() const { return m_handle == nullptr ? dlerror() : ""; }

private:
    void* m_handle;
};

// The URID map a host gives; only called while instantiating.
class UridMap {
public:
    LV2_URID_Map map{this, &UridMap::Map};

private:
    static LV2_URID Map(LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& ids = static_cast<UridMap*>(handle)->m_ids;
        const auto [it, added] = ids.emplace(uri, static_cast<LV2_URID>(ids.size() + 1));
        return it->second;
    }
    std::map<std::string, LV2_URID> m_ids;
};

// A block schedule: lengths and the boost of each, through the plugin under
// test and through a processor in this program of the same maximum.
struct Block {
    std::uint32_t frames;
    float boost;
};

std::vector<Block> Schedule(std::int32_t maxFrames)
{
    const auto max = static_cast<std::uint32_t>(maxFrames);
    return {{1, 1.0f}, {64, 2.0f}, {max, 3.5f}, {max + 1, 0.5f}, {3 * max + 17, 4.0f}, {max, 4.0f}, {7, 1.0f}};
}

// What a plugin instance is for this host: its ports and its run.
struct Instance {
    std::function<void(std::uint32_t, void*)> connect;
    std::function<void(std::uint32_t)> run;
};

// Runs the schedule through the instance, counting during every run, and
// through the reference processor; returns the counts.
call_counters::Counts RunSchedule(Instance& instance, std::int32_t channels, std::int32_t maxFrames, bool inPlace)
{
    BoostProcessor reference(channels, kRate, maxFrames);
    call_counters::Counts total{0, 0, 0};
    for (const Block& b : Schedule(maxFrames)) {
        Planar in = plugin_test::Tone(channels, static_cast<std::int32_t>(b.frames), 0.7f);
        Planar out(in.size(), std::vector<float>(b.frames));
        Planar expectedIn = in;
        Planar expected(in.size(), std::vector<float>(b.frames));
        float boost = b.boost;
        float limited = -1.0f;
        float referenceLimited = -1.0f;
        Planar& target = inPlace ? in : out;
        instance.connect(kBoostPort, &boost);
        instance.connect(kLimitedPort, &limited);
        for (std::int32_t c = 0; c < channels; ++c) {
            instance.connect(InputPort(c), in[c].data());
            instance.connect(kFirstAudioPort + static_cast<std::uint32_t>(channels + c), target[c].data());
        }
        plugin_test::Connect(reference, expectedIn, expected, boost, referenceLimited);

        const call_counters::Sandboxed sandboxed = call_counters::RunSandboxed([&] { instance.run(b.frames); });
        EXPECT_TRUE(sandboxed.completed) << "a system call in a run of " << b.frames << " frames";
        total.allocations += sandboxed.counts.allocations;
        total.locks += sandboxed.counts.locks;
        total.readsAndWrites += sandboxed.counts.readsAndWrites;

        reference.Run(b.frames);
        EXPECT_TRUE(SameBits(target, expected)) << b.frames << " frames at " << b.boost;
        EXPECT_EQ(limited, referenceLimited);
    }
    return total;
}

struct Lv2Plugin {
    Library library{TARN_LV2_OBJECT};
    const LV2_Descriptor* Descriptor(std::uint32_t index) const
    {
        const auto entry = reinterpret_cast<LV2_Descriptor_Function>(library.Symbol("lv2_descriptor"));
        return entry == nullptr ? nullptr : entry(index);
    }
};

void CheckLv2(const LV2_Feature* const* features, std::int32_t expectedMax, bool inPlace)
{
    Lv2Plugin plugin;
    ASSERT_NE(plugin.Descriptor(0), nullptr) << plugin.library.Error();
    EXPECT_EQ(plugin.Descriptor(kPluginVariants), nullptr);
    for (int v = 0; v < kPluginVariants; ++v) {
        const LV2_Descriptor* d = plugin.Descriptor(static_cast<std::uint32_t>(v));
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(std::string(d->URI), std::string(kLv2UriBase) + "#" + kVariants[v].fragment);
        LV2_Handle h = d->instantiate(d, kRate, "/nowhere/", features);
        ASSERT_NE(h, nullptr);
        Instance instance{[&](std::uint32_t port, void* data) { d->connect_port(h, port, data); },
                          [&](std::uint32_t frames) { d->run(h, frames); }};
        d->activate(h);
        const call_counters::Counts counts = RunSchedule(instance, kVariants[v].channels, expectedMax, inPlace);
        EXPECT_EQ(counts.allocations, 0) << kVariants[v].label;
        EXPECT_EQ(counts.locks, 0) << kVariants[v].label;
        EXPECT_EQ(counts.readsAndWrites, 0) << kVariants[v].label;
        if (d->deactivate != nullptr) d->deactivate(h);
        d->cleanup(h);
    }
}

// The options a host like PipeWire gives: the URID map and both lengths.
struct HostFeatures {
    UridMap urids;
    std::int32_t maxLength = kAnnouncedMax;
    std::int32_t nominalLength = kAnnouncedMax / 2;
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature{LV2_URID__map, &urids.map};
    LV2_Feature optionsFeature{LV2_OPTIONS__options, nullptr};
    const LV2_Feature* list[3] = {&mapFeature, &optionsFeature, nullptr};

    HostFeatures()
    {
        LV2_URID_Map& m = urids.map;
        const LV2_URID intType = m.map(m.handle, LV2_ATOM__Int);
        options = {
            {LV2_OPTIONS_INSTANCE, 0, m.map(m.handle, LV2_BUF_SIZE__nominalBlockLength), sizeof(std::int32_t), intType,
             &nominalLength},
            {LV2_OPTIONS_INSTANCE, 0, m.map(m.handle, LV2_BUF_SIZE__maxBlockLength), sizeof(std::int32_t), intType,
             &maxLength},
            {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
        };
        optionsFeature.data = options.data();
    }
};

TEST(RealtimeHost, CountersSeeAllocationsAndLocks)
{
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    call_counters::Window window;
    void* volatile p = malloc(16);
    free(p);
    pthread_mutex_lock(&mutex);
    pthread_mutex_unlock(&mutex);
    char byte = 0;
    EXPECT_EQ(write(-1, &byte, 1), -1);
    const call_counters::Counts counts = window.Stop();
    EXPECT_EQ(counts.allocations, 2);
    EXPECT_EQ(counts.locks, 1);
    EXPECT_EQ(counts.readsAndWrites, 1);
}

TEST(RealtimeHost, SandboxEndsAThreadAtItsFirstSystemCall)
{
    EXPECT_TRUE(call_counters::RunSandboxed([] {}).completed);
    EXPECT_FALSE(call_counters::RunSandboxed([] { getpid(); }).completed);
    const call_counters::Sandboxed allowed = call_counters::RunSandboxed([] {
        char byte = 0;
        static_cast<void>(write(-1, &byte, 1));
    });
    EXPECT_TRUE(allowed.completed);
    EXPECT_EQ(allowed.counts.readsAndWrites, 1);
}

TEST(RealtimeHost, Lv2RunsWithinTheAnnouncedLength)
{
    HostFeatures host;
    CheckLv2(host.list, kAnnouncedMax, false);
    CheckLv2(host.list, kAnnouncedMax, true);
}

TEST(RealtimeHost, Lv2TakesTheNominalLengthWithoutAMaximum)
{
    HostFeatures host;
    host.options[1].key = host.options[0].key;  // two nominal lengths, no maximum
    host.maxLength = kAnnouncedMax / 2;
    CheckLv2(host.list, kAnnouncedMax / 2, false);
}

TEST(RealtimeHost, Lv2WithoutOptionsTakesTheFallback)
{
    const LV2_Feature* none[] = {nullptr};
    CheckLv2(none, kFallbackBlockFrames, false);
    CheckLv2(none, kFallbackBlockFrames, true);
    // Options without the URID map cannot be read: the fallback too.
    HostFeatures host;
    const LV2_Feature* optionsAlone[] = {&host.optionsFeature, nullptr};
    CheckLv2(optionsAlone, kFallbackBlockFrames, false);
}

TEST(RealtimeHost, LadspaRunsPastTheFallbackInPieces)
{
    Library library(TARN_LADSPA_OBJECT);
    const auto entry = reinterpret_cast<LADSPA_Descriptor_Function>(library.Symbol("ladspa_descriptor"));
    ASSERT_NE(entry, nullptr) << library.Error();
    EXPECT_EQ(entry(kPluginVariants), nullptr);
    for (int v = 0; v < kPluginVariants; ++v) {
        const LADSPA_Descriptor* d = entry(static_cast<unsigned long>(v));
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->UniqueID, kVariants[v].ladspaId);
        EXPECT_STREQ(d->Label, kVariants[v].label);
        EXPECT_TRUE(LADSPA_IS_HARD_RT_CAPABLE(d->Properties));
        EXPECT_FALSE(LADSPA_IS_INPLACE_BROKEN(d->Properties));
        for (const bool inPlace : {false, true}) {
            LADSPA_Handle h = d->instantiate(d, static_cast<unsigned long>(kRate));
            ASSERT_NE(h, nullptr);
            Instance instance{
                [&](std::uint32_t port, void* data) { d->connect_port(h, port, static_cast<LADSPA_Data*>(data)); },
                [&](std::uint32_t frames) { d->run(h, frames); }};
            d->activate(h);
            const call_counters::Counts counts =
                RunSchedule(instance, kVariants[v].channels, kFallbackBlockFrames, inPlace);
            EXPECT_EQ(counts.allocations, 0) << kVariants[v].label;
            EXPECT_EQ(counts.locks, 0) << kVariants[v].label;
            EXPECT_EQ(counts.readsAndWrites, 0) << kVariants[v].label;
            d->cleanup(h);
        }
    }
}

}  // namespace
