// The base filter and its pins outside a running graph: interfaces, pins,
// names, states, the graph a filter joins, and reference counts after each call.
#include <gtest/gtest.h>

#include <string>

#include "media_type.h"
#include "probe_module.h"

namespace {

// Each test starts with one filter on which it holds the single reference, and TearDown demands
// that the last Release returns 0 and that the module can then unload. A test must therefore give
// back every interface, pin, enumerator and graph reference it obtains; a forgotten one fails here
// even when the test's own checks passed.
struct FilterFixture : testing::Test {
    void SetUp() override
    {
        ASSERT_EQ(probe::Create(CLSID_ProbeFilter, &filter), S_OK);
        ASSERT_EQ(RefCount(filter), 1u);
    }
    void TearDown() override
    {
        // googletest runs TearDown even after a fatal failure in SetUp, so the filter may still be
        // null when creation failed.
        if (filter) {
            EXPECT_EQ(filter->Release(), 0u);
        }
        EXPECT_EQ(probe::Module().CanUnloadNow(), S_OK);
    }
    // Returns the named pin with a reference the caller must release. A failed lookup is recorded
    // without ending the test, so callers that go on to use the pin check it for null.
    IPin* Pin(const wchar_t* name)
    {
        IPin* pin = nullptr;
        EXPECT_EQ(filter->FindPin(name, &pin), S_OK);
        return pin;
    }
    IBaseFilter* filter = nullptr;
};

TEST_F(FilterFixture, AnswersTheFilterInterfacesOnly)
{
    const IID* answered[] = {&IID_IUnknown, &IID_IBaseFilter,  &IID_IMediaFilter,
                             &IID_IPersist, &IID_IAMovieSetup, &IID_IProbe};
    for (const IID* iid : answered) {
        IUnknown* p = nullptr;
        ASSERT_EQ(filter->QueryInterface(*iid, reinterpret_cast<void**>(&p)), S_OK);
        // The count is read on the filter although the reference was taken through p: the
        // interfaces share one count, so it goes from 1 to 2 and back on each turn.
        EXPECT_EQ(RefCount(filter), 2u);
        p->Release();
        EXPECT_EQ(RefCount(filter), 1u);
    }
    const IID* refused[] = {&IID_IPin, &IID_IMediaSeeking, &IID_IMediaPosition, &IID_IMemInputPin, &IID_IClassFactory};
    for (const IID* iid : refused) {
        // The pointer starts out non-null so that the null check below proves the refusal cleared
        // it, as COM requires of a failed QueryInterface.
        void* p = reinterpret_cast<void*>(1);
        EXPECT_EQ(filter->QueryInterface(*iid, &p), E_NOINTERFACE);
        EXPECT_EQ(p, nullptr);
    }
    EXPECT_EQ(filter->QueryInterface(IID_IBaseFilter, nullptr), E_POINTER);
    EXPECT_EQ(RefCount(filter), 1u);

    // One identity for all of them.
    IUnknown* a = nullptr;
    IUnknown* b = nullptr;
    IPersist* persist = nullptr;
    // COM identity is defined by the IUnknown pointer alone, since other interface pointers to one
    // object may differ. One is asked of the filter and one of its IPersist, and the two must
    // match.
    filter->QueryInterface(IID_IPersist, reinterpret_cast<void**>(&persist));
    filter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
    persist->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
    EXPECT_EQ(a, b);
    a->Release();
    b->Release();
    persist->Release();
}

TEST_F(FilterFixture, ClassIdAndNoSetupData)
{
    CLSID clsid{};
    EXPECT_EQ(filter->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_ProbeFilter);
    EXPECT_EQ(filter->GetClassID(nullptr), E_POINTER);

    IAMovieSetup* setup = nullptr;
    ASSERT_EQ(filter->QueryInterface(IID_IAMovieSetup, reinterpret_cast<void**>(&setup)), S_OK);
    // No setup data: nothing to register or unregister.
    EXPECT_EQ(setup->Register(), S_FALSE);
    EXPECT_EQ(setup->Unregister(), S_FALSE);
    setup->Release();

    LPWSTR vendor = reinterpret_cast<LPWSTR>(1);
    EXPECT_EQ(filter->QueryVendorInfo(&vendor), E_NOTIMPL);
    EXPECT_EQ(vendor, nullptr);
}

TEST_F(FilterFixture, EnumeratesTwoPinsInputThenOutput)
{
    IEnumPins* pins = nullptr;
    ASSERT_EQ(filter->EnumPins(&pins), S_OK);
    EXPECT_EQ(RefCount(filter), 2u);  // the enumerator holds the filter

    IPin* got[3] = {};
    ULONG fetched = 0;
    // Asking for three of two pins gives a short read: S_FALSE, with the fetched count saying how
    // many slots are filled. Only got[0] and got[1] may be used and released after this.
    EXPECT_EQ(pins->Next(3, got, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    // One reference is the test's, one the enumerator's and one comes from each of the two pins
    // fetched, which makes 4.
    EXPECT_EQ(RefCount(filter), 4u);  // pins count on their filter

    const wchar_t* names[] = {L"Input", L"Output"};
    const PIN_DIRECTION directions[] = {PINDIR_INPUT, PINDIR_OUTPUT};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        PIN_INFO info{};
        ASSERT_EQ(got[i]->QueryPinInfo(&info), S_OK);
        EXPECT_EQ(info.pFilter, filter);
        EXPECT_STREQ(info.achName, names[i]);
        EXPECT_EQ(info.dir, directions[i]);
        // QueryPinInfo hands out the filter with a reference. Without this release in both turns
        // the final count would be 3 instead of 1.
        info.pFilter->Release();

        PIN_DIRECTION dir;
        EXPECT_EQ(got[i]->QueryDirection(&dir), S_OK);
        EXPECT_EQ(dir, directions[i]);

        LPWSTR id = nullptr;
        ASSERT_EQ(got[i]->QueryId(&id), S_OK);
        EXPECT_STREQ(id, names[i]);
        // QueryId allocates the string with the COM task allocator and leaves it to the caller to
        // free.
        CoTaskMemFree(id);

        IPin* found = nullptr;
        ASSERT_EQ(filter->FindPin(names[i], &found), S_OK);
        EXPECT_EQ(found, got[i]);
        found->Release();
    }

    EXPECT_EQ(pins->Reset(), S_OK);
    // From the start, skipping one passes the input, so the next pin is the output. That uses up
    // the list, and the later Skip(1) finds nothing to pass and answers S_FALSE.
    EXPECT_EQ(pins->Skip(1), S_OK);
    IPin* next = nullptr;
    ASSERT_EQ(pins->Next(1, &next, nullptr), S_OK);
    EXPECT_EQ(next, got[1]);
    next->Release();
    EXPECT_EQ(pins->Skip(1), S_FALSE);

    IEnumPins* clone = nullptr;
    // A clone takes over the current position. The enumerator stands at its end here, so without
    // this reset the clone would have no pin to return.
    EXPECT_EQ(pins->Reset(), S_OK);
    ASSERT_EQ(pins->Clone(&clone), S_OK);
    ASSERT_EQ(clone->Next(1, &next, nullptr), S_OK);
    EXPECT_EQ(next, got[0]);
    next->Release();
    clone->Release();

    IPin* missing = reinterpret_cast<IPin*>(1);
    EXPECT_EQ(filter->FindPin(L"Sideways", &missing), VFW_E_NOT_FOUND);
    EXPECT_EQ(missing, nullptr);

    got[0]->Release();
    got[1]->Release();
    pins->Release();
    EXPECT_EQ(RefCount(filter), 1u);
}

TEST_F(FilterFixture, UnconnectedPinsReportNoPeerAndOfferNothing)
{
    IPin* input = Pin(L"Input");
    IPin* output = Pin(L"Output");
    ASSERT_TRUE(input && output);

    for (IPin* pin : {input, output}) {
        IPin* peer = reinterpret_cast<IPin*>(1);
        EXPECT_EQ(pin->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
        EXPECT_EQ(peer, nullptr);
        AM_MEDIA_TYPE mt;
        EXPECT_EQ(pin->ConnectionMediaType(&mt), VFW_E_NOT_CONNECTED);
        // The structure was left uninitialised, so a zero format size shows that the failing call
        // cleared it. A caller that frees the type regardless then has no stray format pointer to
        // free.
        EXPECT_EQ(mt.cbFormat, 0u);
        EXPECT_EQ(pin->Disconnect(), S_FALSE);
        EXPECT_EQ(pin->QueryInternalConnections(nullptr, nullptr), E_NOTIMPL);
    }

    // The input offers an empty list, the output nothing at all.
    IEnumMediaTypes* types = nullptr;
    ASSERT_EQ(input->EnumMediaTypes(&types), S_OK);
    AM_MEDIA_TYPE* mt = nullptr;
    ULONG fetched = 1;
    EXPECT_EQ(types->Next(1, &mt, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    types->Release();
    types = reinterpret_cast<IEnumMediaTypes*>(1);
    EXPECT_EQ(output->EnumMediaTypes(&types), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(types, nullptr);

    // Both pins apply the filter's type check.
    CMediaType video(&MEDIATYPE_Video);
    EXPECT_EQ(input->QueryAccept(&video), S_FALSE);
    EXPECT_EQ(output->QueryAccept(&video), S_FALSE);
    // The fields must agree with each other: 2 channels of 16 bits make a block of 4 bytes, and
    // 44100 blocks a second make 176400 bytes a second.
    WAVEFORMATEX wfx{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    CMediaType audio;
    ASSERT_EQ(CreateAudioMediaType(&wfx, &audio, TRUE), S_OK);
    EXPECT_EQ(input->QueryAccept(&audio), S_OK);
    EXPECT_EQ(output->QueryAccept(&audio), S_OK);

    // The pins' interfaces; seeking on the output, forwarded upstream.
    IMemInputPin* mem = nullptr;
    ASSERT_EQ(input->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&mem)), S_OK);
    ALLOCATOR_PROPERTIES props{};
    EXPECT_EQ(mem->GetAllocatorRequirements(&props), E_NOTIMPL);
    // Nothing downstream: a sample could never wait there.
    EXPECT_EQ(mem->ReceiveCanBlock(), S_FALSE);
    // Unconnected, no sample is taken, alone or in a batch.
    IMemAllocator* allocator = nullptr;
    ASSERT_EQ(mem->GetAllocator(&allocator), S_OK);
    // One buffer of 64 bytes, aligned to 1, with no prefix. The properties must be set before
    // Commit, and GetBuffer gives out samples only once the allocator is committed.
    ALLOCATOR_PROPERTIES wanted{1, 64, 1, 0};
    ASSERT_EQ(allocator->SetProperties(&wanted, &props), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    IMediaSample* sample = nullptr;
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(mem->Receive(sample), VFW_E_NOT_CONNECTED);
    // Starting at -1 makes the later check for 0 prove that the count is written even when the
    // whole batch is refused.
    long processed = -1;
    EXPECT_EQ(mem->ReceiveMultiple(&sample, 1, &processed), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(processed, 0);
    EXPECT_EQ(mem->ReceiveMultiple(&sample, 1, nullptr), E_POINTER);
    EXPECT_EQ(mem->Receive(nullptr), E_POINTER);
    // None of the refused calls, single, batched or with a null pointer, may count as a sample
    // received.
    EXPECT_EQ(probe::Counters(filter).samples, 0);
    sample->Release();
    allocator->Decommit();
    allocator->Release();
    mem->Release();
    void* none = nullptr;
    EXPECT_EQ(output->QueryInterface(IID_IMemInputPin, &none), E_NOINTERFACE);
    EXPECT_EQ(input->QueryInterface(IID_IMediaSeeking, &none), E_NOINTERFACE);
    IMediaSeeking* seeking = nullptr;
    ASSERT_EQ(output->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)), S_OK);
    // The test's own reference, the two pins and the seeking interface make 4; the allocator and
    // the IMemInputPin are already released. Seeking obtained from a pin thus keeps the filter
    // alive too.
    EXPECT_EQ(RefCount(filter), 4u);
    LONGLONG duration = 0;
    EXPECT_EQ(seeking->GetDuration(&duration), VFW_E_NOT_CONNECTED);
    IPin* back = nullptr;
    // Asking the seeking interface for IPin must lead back to the same output pin, so the two
    // behave as one COM object.
    ASSERT_EQ(seeking->QueryInterface(IID_IPin, reinterpret_cast<void**>(&back)), S_OK);
    EXPECT_EQ(back, output);
    back->Release();
    IMediaPosition* position = nullptr;
    ASSERT_EQ(output->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(&position)), S_OK);
    REFTIME seconds = 0;
    EXPECT_EQ(position->get_Duration(&seconds), VFW_E_NOT_CONNECTED);
    position->Release();
    seeking->Release();

    // A pin's IUnknown is the pin's own identity, counted on the filter.
    IUnknown* pinIdentity = nullptr;
    ASSERT_EQ(input->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&pinIdentity)), S_OK);
    IUnknown* again = nullptr;
    ASSERT_EQ(input->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&again)), S_OK);
    EXPECT_EQ(pinIdentity, again);
    pinIdentity->Release();
    again->Release();

    input->Release();
    output->Release();
    EXPECT_EQ(RefCount(filter), 1u);
}

TEST_F(FilterFixture, StatesStoppedPausedRunningAndTheClock)
{
    // The order of the steps matters, as each one starts from the state the last one left. The
    // lambdas capture nothing, which lets them convert to the plain function pointer in the table.
    const struct {
        const char* step;
        HRESULT (*call)(IBaseFilter*);
        FILTER_STATE state;
    } steps[] = {
        {"pause", [](IBaseFilter* f) { return f->Pause(); }, State_Paused},
        {"run", [](IBaseFilter* f) { return f->Run(0); }, State_Running},
        {"pause again", [](IBaseFilter* f) { return f->Pause(); }, State_Paused},
        {"stop", [](IBaseFilter* f) { return f->Stop(); }, State_Stopped},
        {"run from stopped", [](IBaseFilter* f) { return f->Run(0); }, State_Running},
        {"stop again", [](IBaseFilter* f) { return f->Stop(); }, State_Stopped},
        {"stop twice", [](IBaseFilter* f) { return f->Stop(); }, State_Stopped},
    };
    FILTER_STATE state = State_Running;
    EXPECT_EQ(filter->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        EXPECT_EQ(s.call(filter), S_OK);
        EXPECT_EQ(filter->GetState(0, &state), S_OK);
        EXPECT_EQ(state, s.state);
    }
    EXPECT_EQ(filter->GetState(0, nullptr), E_POINTER);
    const ProbeCounters counters = probe::Counters(filter);
    // Streaming starts only on leaving the stopped state: at "pause" and at "run from stopped". It
    // stops at "stop" and "stop again". Moving between paused and running adds nothing, nor does
    // "stop twice", so both counts are 2.
    EXPECT_EQ(counters.startStreaming, 2);
    EXPECT_EQ(counters.stopStreaming, 2);

    IReferenceClock* clock = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_SystemClock, nullptr, CLSCTX_INPROC_SERVER, IID_IReferenceClock,
                               reinterpret_cast<void**>(&clock)),
              S_OK);
    // The clock's count is taken as a baseline instead of being assumed to be 1, so the checks
    // below measure only what the filter adds and gives back.
    const ULONG clockRefs = RefCount(clock);
    EXPECT_EQ(filter->SetSyncSource(clock), S_OK);
    EXPECT_EQ(RefCount(clock), clockRefs + 1);
    IReferenceClock* got = nullptr;
    EXPECT_EQ(filter->GetSyncSource(&got), S_OK);
    EXPECT_EQ(got, clock);
    got->Release();
    EXPECT_EQ(filter->SetSyncSource(nullptr), S_OK);
    EXPECT_EQ(RefCount(clock), clockRefs);
    // Having no clock is a success with a null result, not an error. The variable still holds the
    // old clock's address, so the null must come from this call.
    EXPECT_EQ(filter->GetSyncSource(&got), S_OK);
    EXPECT_EQ(got, nullptr);
    clock->Release();
}

TEST_F(FilterFixture, JoinsAGraphWithoutHoldingItAndReportsItWithAReference)
{
    IFilterGraph* graph = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterGraph,
                               reinterpret_cast<void**>(&graph)),
              S_OK);
    const ULONG graphRefs = RefCount(graph);

    FILTER_INFO info{};
    ASSERT_EQ(filter->QueryFilterInfo(&info), S_OK);
    EXPECT_EQ(info.pGraph, nullptr);
    EXPECT_STREQ(info.achName, L"");

    // The graph calls JoinFilterGraph from AddFilter, and holds the filter.
    ASSERT_EQ(graph->AddFilter(filter, L"Probe under test"), S_OK);
    EXPECT_EQ(RefCount(filter), 2u);
    EXPECT_EQ(RefCount(graph), graphRefs);  // no reference back: no cycle

    ASSERT_EQ(filter->QueryFilterInfo(&info), S_OK);
    EXPECT_STREQ(info.achName, L"Probe under test");
    // QueryFilterInfo adds a reference to the graph it reports, which is the one extra counted
    // below and is the caller's to release.
    IFilterGraph* reported = info.pGraph;
    ASSERT_NE(reported, nullptr);
    EXPECT_EQ(RefCount(graph), graphRefs + 1);
    reported->Release();
    EXPECT_EQ(RefCount(graph), graphRefs);
    EXPECT_EQ(filter->QueryFilterInfo(nullptr), E_POINTER);

    ASSERT_EQ(graph->RemoveFilter(filter), S_OK);
    EXPECT_EQ(RefCount(filter), 1u);
    ASSERT_EQ(filter->QueryFilterInfo(&info), S_OK);
    EXPECT_EQ(info.pGraph, nullptr);
    EXPECT_STREQ(info.achName, L"");
    // Reaching 0 shows that neither joining, the queries nor leaving left a reference on the
    // graph.
    EXPECT_EQ(graph->Release(), 0u);
}

TEST_F(FilterFixture, LongGraphNamesAreCutToFit)
{
    IFilterGraph* graph = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterGraph,
                               reinterpret_cast<void**>(&graph)),
              S_OK);
    // The name is twice the capacity of achName. With MAX_FILTER_NAME at 128, 256 characters go in
    // and 127 must come back, the last place being kept for the terminating null.
    const std::wstring longName(MAX_FILTER_NAME * 2, L'n');
    // Joining is called directly, not through AddFilter, so the graph does not list the filter or
    // hold a reference to it, and the name reaches the filter uncut.
    ASSERT_EQ(filter->JoinFilterGraph(graph, longName.c_str()), S_OK);
    FILTER_INFO info{};
    ASSERT_EQ(filter->QueryFilterInfo(&info), S_OK);
    EXPECT_EQ(std::wstring(info.achName), longName.substr(0, MAX_FILTER_NAME - 1));
    info.pGraph->Release();
    // The filter keeps the graph's pointer without a reference, so it has to leave before the
    // graph is released; otherwise it would be left pointing at a destroyed object.
    ASSERT_EQ(filter->JoinFilterGraph(nullptr, nullptr), S_OK);
    graph->Release();
}

}  // namespace
