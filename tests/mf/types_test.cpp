// Type negotiation: which types the transform takes (through a format
// block converted as hosts convert it, through attributes alone, through a
// format block in the user data), testing without setting, the enumeration
// in both directions, and the output following the input.

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "media_types.h"
#include "mf_samples.h"
#include "tarn_transform_module.h"

namespace {

using namespace tarn::test;

// A type given attribute by attribute; what is missing is left out.
struct AttributeType {
    std::optional<GUID> major = MFMediaType_Audio;
    std::optional<GUID> subtype = MFAudioFormat_PCM;
    std::optional<UINT32> channels = 2;
    std::optional<UINT32> rate = 48000;
    std::optional<UINT32> avgBytes = 192000;
    std::optional<UINT32> blockAlign = 4;
    std::optional<UINT32> bits = 16;
    std::optional<UINT32> validBits;
    std::optional<UINT32> mask;
    std::optional<std::vector<BYTE>> userData;
};

template <class Change>
AttributeType Changed(Change change)
{
    AttributeType a;
    change(a);
    return a;
}

ComPtr<IMFMediaType> Build(const AttributeType& a)
{
    ComPtr<IMFMediaType> type;
    EXPECT_EQ(MFCreateMediaType(&type), S_OK);
    if (a.major) type->SetGUID(MF_MT_MAJOR_TYPE, *a.major);
    if (a.subtype) type->SetGUID(MF_MT_SUBTYPE, *a.subtype);
    const std::pair<const GUID*, const std::optional<UINT32>*> numbers[] = {
        {&MF_MT_AUDIO_NUM_CHANNELS, &a.channels},
        {&MF_MT_AUDIO_SAMPLES_PER_SECOND, &a.rate},
        {&MF_MT_AUDIO_AVG_BYTES_PER_SECOND, &a.avgBytes},
        {&MF_MT_AUDIO_BLOCK_ALIGNMENT, &a.blockAlign},
        {&MF_MT_AUDIO_BITS_PER_SAMPLE, &a.bits},
        {&MF_MT_AUDIO_VALID_BITS_PER_SAMPLE, &a.validBits},
        {&MF_MT_AUDIO_CHANNEL_MASK, &a.mask},
    };
    for (const auto& [key, value] : numbers) {
        if (*value) type->SetUINT32(*key, **value);
    }
    if (a.userData) type->SetBlob(MF_MT_USER_DATA, a.userData->data(), static_cast<UINT32>(a.userData->size()));
    return type;
}

std::vector<BYTE> Tail(const std::vector<BYTE>& block, size_t from)
{
    return std::vector<BYTE>(block.begin() + static_cast<std::ptrdiff_t>(from), block.end());
}

// What SetInputType answers for the type, first as a test and then for real;
// a test leaves no type behind.
HRESULT Judge(IMFMediaType* type)
{
    ComPtr<IMFTransform> transform = NewTarnTransform();
    if (!transform) return E_UNEXPECTED;
    const HRESULT tested = transform->SetInputType(0, type, MFT_SET_TYPE_TEST_ONLY);
    ComPtr<IMFMediaType> current;
    EXPECT_EQ(transform->GetInputCurrentType(0, &current), MF_E_TRANSFORM_TYPE_NOT_SET) << "a test sets nothing";
    const HRESULT set = transform->SetInputType(0, type, 0);
    EXPECT_EQ(set, tested) << "the test and the real setting agree";
    if (SUCCEEDED(set)) {
        EXPECT_EQ(transform->GetInputCurrentType(0, &current), S_OK);
        EXPECT_EQ(transform->SetOutputType(0, type, MFT_SET_TYPE_TEST_ONLY), S_OK) << "the output takes the input";
    }
    return set;
}

// Every format the filter takes, converted by the platform, is taken.
TEST(TransformTypesTest, EveryFormatTheFilterTakesIsTakenAsTheHostConvertsIt)
{
    for (WORD channels = 1; channels <= 11; ++channels) {
        for (DWORD rate : {8000u, 44100u, 48000u, 192000u, 384000u}) {
            const WaveShape shapes[] = {
                Pcm(channels, 8, rate),
                Pcm(channels, 16, rate),
                IeeeFloat(channels, rate),
                Extensible(channels, 8, MEDIASUBTYPE_PCM, rate),
                Extensible(channels, 16, MEDIASUBTYPE_PCM, rate),
                Extensible(channels, 32, MEDIASUBTYPE_IEEE_FLOAT, rate),
                WithMask(Extensible(channels, 16, MEDIASUBTYPE_PCM, rate), (1u << channels) - 1),
                WithMask(Extensible(channels, 32, MEDIASUBTYPE_IEEE_FLOAT, rate), 0x80000000u),
            };
            for (const WaveShape& shape : shapes) {
                SCOPED_TRACE(testing::Message()
                             << "tag " << shape.tag << ", " << channels << " channels, " << shape.bits << " bits, "
                             << rate << " Hz, mask " << std::hex << shape.channelMask);
                ComPtr<IMFMediaType> type = TypeFromFormatBlock(FormatBlock(shape));
                ASSERT_NE(type, nullptr);
                EXPECT_EQ(Judge(type.Get()), S_OK);
            }
        }
    }
}

TEST(TransformTypesTest, FormatsTheEngineCannotBoostAreRefused)
{
    WaveShape adpcm = Pcm(2, 4);
    adpcm.tag = 2;
    WaveShape badAlign = Pcm(2, 16);
    badAlign.blockAlign = 2;
    const std::pair<const char*, WaveShape> cases[] = {
        {"24-bit PCM", Pcm(2, 24)},
        {"32-bit integer PCM", Pcm(2, 32)},
        {"extensible 24-bit PCM", Extensible(2, 24, MEDIASUBTYPE_PCM)},
        {"extensible 32-bit integer PCM", Extensible(2, 32, MEDIASUBTYPE_PCM)},
        {"64-bit float", Extensible(2, 64, MEDIASUBTYPE_IEEE_FLOAT)},
        {"16-bit float", Extensible(2, 16, MEDIASUBTYPE_IEEE_FLOAT)},
        {"12 channels", Extensible(12, 16, MEDIASUBTYPE_PCM)},
        {"ADPCM", adpcm},
        {"block align short of a frame", badAlign},
    };
    for (const auto& [name, shape] : cases) {
        SCOPED_TRACE(name);
        ComPtr<IMFMediaType> type = TypeFromFormatBlock(FormatBlock(shape));
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(Judge(type.Get()), MF_E_INVALIDMEDIATYPE);
    }
}

TEST(TransformTypesTest, AttributesAloneMustDescribeTheWholeFormat)
{
    struct Case {
        const char* name;
        AttributeType type;
        HRESULT expected;
    };
    AttributeType six;
    six.channels = 6;
    six.blockAlign = 12;
    six.avgBytes = 576000;
    six.mask = 0x3F;
    AttributeType floats;
    floats.subtype = MFAudioFormat_Float;
    floats.bits = 32;
    floats.blockAlign = 8;
    floats.avgBytes = 384000;
    const Case cases[] = {
        {"complete 16-bit stereo", {}, S_OK},
        {"six channels with a mask", six, S_OK},
        {"float", floats, S_OK},
        {"valid bits equal to the width", Changed([](AttributeType& a) { a.validBits = 16; }), S_OK},
        {"no major type", Changed([](AttributeType& a) { a.major = std::nullopt; }), MF_E_INVALIDMEDIATYPE},
        {"video", Changed([](AttributeType& a) { a.major = MFMediaType_Video; }), MF_E_INVALIDMEDIATYPE},
        {"no subtype", Changed([](AttributeType& a) { a.subtype = std::nullopt; }), MF_E_INVALIDMEDIATYPE},
        {"MP3", Changed([](AttributeType& a) { a.subtype = MFAudioFormat_MP3; }), MF_E_INVALIDMEDIATYPE},
        {"no channels", Changed([](AttributeType& a) { a.channels = std::nullopt; }), MF_E_INVALIDMEDIATYPE},
        {"no rate", Changed([](AttributeType& a) { a.rate = std::nullopt; }), MF_E_INVALIDMEDIATYPE},
        {"no average bytes", Changed([](AttributeType& a) { a.avgBytes = std::nullopt; }), MF_E_INVALIDMEDIATYPE},
        {"no block align", Changed([](AttributeType& a) { a.blockAlign = std::nullopt; }), MF_E_INVALIDMEDIATYPE},
        {"no bits", Changed([](AttributeType& a) { a.bits = std::nullopt; }), MF_E_INVALIDMEDIATYPE},
        {"block align of another width", Changed([](AttributeType& a) { a.blockAlign = 6; }), MF_E_INVALIDMEDIATYPE},
        {"channels past a format block's field", Changed([](AttributeType& a) {
             a.channels = 0x10002;
             a.blockAlign = 4;
         }),
         MF_E_INVALIDMEDIATYPE},
        {"no channel at all", Changed([](AttributeType& a) {
             a.channels = 0;
             a.blockAlign = 0;
         }),
         MF_E_INVALIDMEDIATYPE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Judge(Build(c.type).Get()), c.expected);
    }
}

TEST(TransformTypesTest, AnAttributeOfAnotherKindRefusesTheType)
{
    ComPtr<IMFMediaType> type = Build({});
    ASSERT_EQ(type->SetUINT64(MF_MT_AUDIO_NUM_CHANNELS, 2), S_OK);
    EXPECT_EQ(Judge(type.Get()), MF_E_INVALIDMEDIATYPE);
    type = Build({});
    ASSERT_EQ(type->SetUINT32(MF_MT_USER_DATA, 0), S_OK);
    EXPECT_EQ(Judge(type.Get()), MF_E_INVALIDMEDIATYPE);
}

TEST(TransformTypesTest, AFormatBlockInTheUserDataMustAgreeWithTheAttributes)
{
    const std::vector<BYTE> stereo = FormatBlock(Pcm(2, 16, 48000));
    const std::vector<BYTE> surround = FormatBlock(WithMask(Extensible(6, 16, MEDIASUBTYPE_PCM, 48000), 0x3F));
    const AttributeType bare = Changed([](AttributeType& a) {
        a.channels = std::nullopt;
        a.rate = std::nullopt;
        a.avgBytes = std::nullopt;
        a.blockAlign = std::nullopt;
        a.bits = std::nullopt;
    });
    auto with = [](AttributeType a, std::vector<BYTE> userData) {
        a.userData = std::move(userData);
        return a;
    };
    const AttributeType surroundAttributes = Changed([](AttributeType& a) {
        a.channels = 6;
        a.avgBytes = 576000;
        a.blockAlign = 12;
        a.mask = 0x3F;
    });
    const std::vector<BYTE> cutShort(stereo.begin(), stereo.end() - 1);
    std::vector<BYTE> overlong = stereo;
    overlong.push_back(0);
    std::vector<BYTE> adpcm = stereo;
    adpcm[0] = 2;

    struct Case {
        const char* name;
        AttributeType type;
        HRESULT expected;
    };
    const Case cases[] = {
        {"a plain block alone", with(bare, stereo), S_OK},
        {"a plain block beside the same attributes", with({}, stereo), S_OK},
        {"an extensible block alone", with(bare, surround), S_OK},
        {"an extensible block beside the same attributes", with(surroundAttributes, surround), S_OK},
        {"the extension alone, beside the attributes", with(surroundAttributes, Tail(surround, 18)), S_OK},
        {"the extension giving the mask",
         with(Changed([](AttributeType& a) {
                  a.channels = 6;
                  a.avgBytes = 576000;
                  a.blockAlign = 12;
              }),
              Tail(surround, 18)),
         S_OK},
        {"an empty blob", with({}, {}), S_OK},
        {"a block of other channels", with({}, FormatBlock(Pcm(1, 16, 48000))), MF_E_INVALIDMEDIATYPE},
        {"a block of another rate", with({}, FormatBlock(Pcm(2, 16, 44100))), MF_E_INVALIDMEDIATYPE},
        {"a float block under a PCM subtype", with({}, FormatBlock(IeeeFloat(1, 96000))), MF_E_INVALIDMEDIATYPE},
        {"a block of another mask",
         with(Changed([](AttributeType& a) {
                  a.channels = 6;
                  a.avgBytes = 576000;
                  a.blockAlign = 12;
                  a.mask = 0x3F0;
              }),
              surround),
         MF_E_INVALIDMEDIATYPE},
        {"the extension of another mask",
         with(Changed([](AttributeType& a) {
                  a.channels = 6;
                  a.avgBytes = 576000;
                  a.blockAlign = 12;
                  a.mask = 0x3;
              }),
              Tail(surround, 18)),
         MF_E_INVALIDMEDIATYPE},
        {"the extension of another sub-format",
         with(Changed([](AttributeType& a) {
                  a.subtype = MFAudioFormat_Float;
                  a.channels = 6;
                  a.avgBytes = 576000;
                  a.blockAlign = 12;
              }),
              Tail(surround, 18)),
         MF_E_INVALIDMEDIATYPE},
        {"a mask beside a plain block", with(Changed([](AttributeType& a) { a.mask = 0x3; }), stereo),
         MF_E_INVALIDMEDIATYPE},
        {"a block cut short of its cbSize", with(bare, cutShort), MF_E_INVALIDMEDIATYPE},
        {"a block longer than its cbSize", with(bare, overlong), MF_E_INVALIDMEDIATYPE},
        {"an ADPCM block", with(bare, adpcm), MF_E_INVALIDMEDIATYPE},
        {"bytes that are no format", with({}, std::vector<BYTE>(7, 0x55)), MF_E_INVALIDMEDIATYPE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Judge(Build(c.type).Get()), c.expected);
    }
}

TEST(TransformTypesTest, InputTypesOfferedArePartialUntilAnOutputTypeIsSet)
{
    ComPtr<IMFTransform> transform = NewTarnTransform();
    ASSERT_NE(transform, nullptr);
    const GUID* expected[] = {&MFAudioFormat_PCM, &MFAudioFormat_Float};
    for (DWORD i = 0; i < 2; ++i) {
        ComPtr<IMFMediaType> offered;
        ASSERT_EQ(transform->GetInputAvailableType(0, i, &offered), S_OK);
        GUID value{};
        EXPECT_EQ(offered->GetGUID(MF_MT_MAJOR_TYPE, &value), S_OK);
        EXPECT_EQ(value, MFMediaType_Audio);
        EXPECT_EQ(offered->GetGUID(MF_MT_SUBTYPE, &value), S_OK);
        EXPECT_EQ(value, *expected[i]);
        UINT32 count = 0;
        EXPECT_EQ(offered->GetCount(&count), S_OK);
        EXPECT_EQ(count, 2u) << "nothing but the major type and the subtype";
        EXPECT_EQ(transform->SetInputType(0, offered.Get(), MFT_SET_TYPE_TEST_ONLY), MF_E_INVALIDMEDIATYPE)
            << "a partial type is no format";
    }
    ComPtr<IMFMediaType> none;
    EXPECT_EQ(transform->GetInputAvailableType(0, 2, &none), MF_E_NO_MORE_TYPES);
    EXPECT_EQ(transform->GetOutputAvailableType(0, 0, &none), MF_E_TRANSFORM_TYPE_NOT_SET);

    // An output type set first is the one input the transform offers.
    ComPtr<IMFMediaType> type = TypeFromFormatBlock(FormatBlock(IeeeFloat(2, 48000)));
    ASSERT_EQ(transform->SetOutputType(0, type.Get(), 0), S_OK);
    ComPtr<IMFMediaType> offered;
    ASSERT_EQ(transform->GetInputAvailableType(0, 0, &offered), S_OK);
    BOOL same = FALSE;
    EXPECT_EQ(offered->Compare(type.Get(), MF_ATTRIBUTES_MATCH_ALL_ITEMS, &same), S_OK);
    EXPECT_TRUE(same);
    EXPECT_EQ(transform->GetInputAvailableType(0, 1, &none), MF_E_NO_MORE_TYPES);
    EXPECT_EQ(transform->GetInputAvailableType(1, 0, &none), MF_E_INVALIDSTREAMNUMBER);
    EXPECT_EQ(transform->GetInputAvailableType(0, 0, nullptr), E_POINTER);
}

TEST(TransformTypesTest, TheOutputIsTheInput)
{
    ComPtr<IMFTransform> transform = NewTarnTransform();
    ASSERT_NE(transform, nullptr);
    ComPtr<IMFMediaType> stereo = TypeFromFormatBlock(FormatBlock(Pcm(2, 16, 44100)));
    ComPtr<IMFMediaType> mono = TypeFromFormatBlock(FormatBlock(Pcm(1, 16, 44100)));
    ASSERT_EQ(transform->SetInputType(0, stereo.Get(), 0), S_OK);

    ComPtr<IMFMediaType> offered;
    ASSERT_EQ(transform->GetOutputAvailableType(0, 0, &offered), S_OK);
    BOOL same = FALSE;
    EXPECT_EQ(offered->Compare(stereo.Get(), MF_ATTRIBUTES_MATCH_ALL_ITEMS, &same), S_OK);
    EXPECT_TRUE(same) << "the one output type offered is the input type";
    ComPtr<IMFMediaType> none;
    EXPECT_EQ(transform->GetOutputAvailableType(0, 1, &none), MF_E_NO_MORE_TYPES);
    EXPECT_EQ(transform->GetOutputAvailableType(1, 0, &none), MF_E_INVALIDSTREAMNUMBER);

    EXPECT_EQ(transform->SetOutputType(0, mono.Get(), MFT_SET_TYPE_TEST_ONLY), MF_E_INVALIDMEDIATYPE);
    EXPECT_EQ(transform->SetOutputType(0, mono.Get(), 0), MF_E_INVALIDMEDIATYPE);
    EXPECT_EQ(transform->GetOutputCurrentType(0, &none), MF_E_TRANSFORM_TYPE_NOT_SET);
    // The same stream in an extensible block is the same output.
    ComPtr<IMFMediaType> extensible = TypeFromFormatBlock(FormatBlock(Extensible(2, 16, MEDIASUBTYPE_PCM, 44100)));
    EXPECT_EQ(transform->SetOutputType(0, extensible.Get(), 0), S_OK);
    ComPtr<IMFMediaType> current;
    EXPECT_EQ(transform->GetOutputCurrentType(0, &current), S_OK);
    EXPECT_EQ(current->Compare(extensible.Get(), MF_ATTRIBUTES_MATCH_ALL_ITEMS, &same), S_OK);
    EXPECT_TRUE(same) << "the type as the host gave it";
    EXPECT_NE(current.Get(), extensible.Get()) << "a copy: the host's type stays the host's";
}

TEST(TransformTypesTest, ANullTypeClearsIt)
{
    ComPtr<IMFTransform> transform = NewTarnTransform();
    ASSERT_NE(transform, nullptr);
    ComPtr<IMFMediaType> type = TypeFromFormatBlock(FormatBlock(Pcm(2, 16, 44100)));
    ASSERT_EQ(SetBothTypes(transform.Get(), type.Get()), S_OK);
    EXPECT_EQ(transform->SetOutputType(0, nullptr, MFT_SET_TYPE_TEST_ONLY), S_OK);
    ComPtr<IMFMediaType> current;
    EXPECT_EQ(transform->GetOutputCurrentType(0, &current), S_OK) << "a test clears nothing";
    EXPECT_EQ(transform->SetOutputType(0, nullptr, 0), S_OK);
    EXPECT_EQ(transform->GetOutputCurrentType(0, &current), MF_E_TRANSFORM_TYPE_NOT_SET);
    EXPECT_EQ(transform->SetInputType(0, nullptr, 0), S_OK);
    EXPECT_EQ(transform->GetInputCurrentType(0, &current), MF_E_TRANSFORM_TYPE_NOT_SET);
    EXPECT_EQ(transform->SetInputType(1, type.Get(), 0), MF_E_INVALIDSTREAMNUMBER);
    EXPECT_EQ(transform->SetInputType(0, type.Get(), 0x80), E_INVALIDARG);
    EXPECT_EQ(transform->GetInputCurrentType(0, nullptr), E_POINTER);
}

}  // namespace
