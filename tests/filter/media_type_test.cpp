// Which audio types the filter takes: every type the gain engine processes
// correctly, and nothing else, whatever pin is asked and however.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guarded_media_type.h"
#include "media_type_cases.h"
#include "media_types.h"
#include "tarn_module.h"
#include "test_pins.h"

namespace {

// A failed lookup is recorded without ending the test, and the result may then be null, so callers
// assert on it before use.
ComPtr<IPin> Pin(IBaseFilter* filter, const wchar_t* name)
{
    ComPtr<IPin> pin;
    EXPECT_EQ(filter->FindPin(name, &pin), S_OK);
    return pin;
}

TEST(TarnMediaTypeTest, BothPinsAcceptWhatTheEngineProcesses)
{
    GuardedTypeMemory memory;
    ASSERT_TRUE(memory.Ok());
    for (const MediaTypeCase& c : MediaTypeCases()) {
        SCOPED_TRACE(c.name);
        // The placed type borrows its block from `memory`, and the next Place may overwrite it, so
        // it is used only within this round.
        const AM_MEDIA_TYPE type = memory.Place(c.type);
        // A new filter for each case keeps one type's outcome from influencing the next.
        ComPtr<IBaseFilter> filter = NewTarnFilter();
        ASSERT_NE(filter, nullptr);
        for (const wchar_t* name : {L"Input", L"Output"}) {
            ComPtr<IPin> pin = Pin(filter.Get(), name);
            ASSERT_NE(pin, nullptr);
            EXPECT_EQ(pin->QueryAccept(&type), c.accepted ? S_OK : S_FALSE)
                << (name[0] == L'I' ? "input pin" : "output pin");
        }
    }
}

TEST(TarnMediaTypeTest, RefusedTypesFailTheConnection)
{
    GuardedTypeMemory memory;
    ASSERT_TRUE(memory.Ok());
    for (const MediaTypeCase& c : MediaTypeCases()) {
        SCOPED_TRACE(c.name);
        const AM_MEDIA_TYPE type = memory.Place(c.type);
        ComPtr<IBaseFilter> filter = NewTarnFilter();
        ASSERT_NE(filter, nullptr);
        ComPtr<IPin> input = Pin(filter.Get(), L"Input");
        ASSERT_NE(input, nullptr);
        UpstreamPin upstream;
        EXPECT_EQ(input->ReceiveConnection(&upstream, &type), c.accepted ? S_OK : VFW_E_TYPE_NOT_ACCEPTED);
        ComPtr<IPin> peer;
        // A refusal must also leave no half-made connection behind.
        EXPECT_EQ(input->ConnectedTo(&peer), c.accepted ? S_OK : VFW_E_NOT_CONNECTED);
        if (peer != nullptr) {
            // ConnectedTo added a reference to the upstream pin; it has to go before the count
            // below. The explicit Disconnect is needed because ReceiveConnection was called
            // directly: `upstream` never recorded a peer, so its destructor would not break the
            // connection.
            peer.Reset();
            EXPECT_EQ(input->Disconnect(), S_OK);
        }
        // The one remaining reference is the stack object's own.
        EXPECT_EQ(upstream.references.Count(), 1u) << "the filter keeps no reference to a pin it let go";
    }
}

TEST(TarnMediaTypeTest, SetFormatMeetsTheSameAnswer)
{
    GuardedMemory memory;
    ASSERT_TRUE(memory.Ok());
    for (const MediaTypeCase& c : MediaTypeCases()) {
        if (!c.viaSetFormat) continue;
        SCOPED_TRACE(c.name);
        ComPtr<IVolumeBoost> boost = NewTarnControl();
        ASSERT_NE(boost, nullptr);
        // SetFormat is given no length, so the inaccessible page is what exposes a read beyond the
        // block, e.g. past byte 18 of a plain PCM one.
        const auto* format = reinterpret_cast<const WAVEFORMATEX*>(memory.Place(c.type.Block()));
        EXPECT_EQ(boost->SetFormat(format), c.accepted ? S_OK : VFW_E_TYPE_NOT_ACCEPTED);
    }
}

}  // namespace
