// registered_probe.exe: what an application of this program's bitness finds
// registered. It looks for the transform with MFTEnumEx in the audio effect
// category, for PCM and for float input, activates it and boosts one sample
// through it (which must equal the engine's own boost), and creates the
// filter by its class; it prints the path of each module that got loaded,
// and the merit the filter mapper lists the filter with in the DirectShow
// filters category:
//   transform: Z:\...\TarnMF.dll
//   filter: Z:\...\Tarn.ax
//   filter merit: 0x00200000
// Exit status 0 when both were found and worked, 1 otherwise (with a line
// on standard error saying what failed). With --hold it keeps the filter
// (and so both modules) loaded, once it has printed "holding", until its
// standard input ends: a running player as a setup program meets it.

#include <cstdio>
#include <string>
#include <vector>

#include "com_init.h"
#include "engine_model.h"
#include "ivolumeboost.h"
#include "mapper_view.h"
#include "media_types.h"
#include "mf_samples.h"

namespace {

using namespace tarn::test;

bool Fail(const char* what, HRESULT hr)
{
    std::fprintf(stderr, "registered_probe: %s (0x%08lX)\n", what, static_cast<unsigned long>(hr));
    return false;
}

void PrintModule(const char* label, const wchar_t* file)
{
    wchar_t path[MAX_PATH] = L"";
    HMODULE module = GetModuleHandleW(file);
    if (module != nullptr) GetModuleFileNameW(module, path, MAX_PATH);
    std::printf("%s: %ls\n", label, path);
}

bool Boosts(IMFTransform* transform)
{
    const WaveShape shape = Pcm(2, 16, 44100);
    ComPtr<IMFMediaType> type = TypeFromFormatBlock(FormatBlock(shape));
    HRESULT hr = type ? SetBothTypes(transform, type.Get()) : E_FAIL;
    if (FAILED(hr)) return Fail("the transform refuses 16-bit stereo", hr);
    ComPtr<IVolumeBoost> control;
    hr = transform->QueryInterface(IID_PPV_ARGS(&control));
    if (FAILED(hr)) return Fail("the transform has no IVolumeBoost", hr);
    control->SetBoost(2.5f);
    Bytes bytes(7056);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 5));
    hr = transform->ProcessInput(0, NewSample(bytes).Get(), 0);
    ComPtr<IMFSample> output;
    if (SUCCEEDED(hr)) hr = PullOutput(transform, output);
    if (FAILED(hr)) return Fail("a sample does not pass the transform", hr);
    EngineModel model(FormatHead(shape), 2.5f);
    model.Process(bytes.data(), bytes.size());
    if (SampleBytes(output.Get()) != bytes) return Fail("the transform's output is not the engine's", E_FAIL);
    return true;
}

bool FindsTheTransform(const GUID& subtype)
{
    const MFT_REGISTER_TYPE_INFO input = {MFMediaType_Audio, subtype};
    IMFActivate** activates = nullptr;
    UINT32 count = 0;
    HRESULT hr = MFTEnumEx(MFT_CATEGORY_AUDIO_EFFECT, MFT_ENUM_FLAG_SYNCMFT, &input, nullptr, &activates, &count);
    if (FAILED(hr)) return Fail("MFTEnumEx failed", hr);
    bool found = false;
    bool works = false;
    for (UINT32 i = 0; i < count; ++i) {
        GUID clsid = GUID_NULL;
        if (!found && SUCCEEDED(activates[i]->GetGUID(MFT_TRANSFORM_CLSID_Attribute, &clsid)) &&
            IsEqualGUID(clsid, CLSID_CtarnTransform)) {
            found = true;
            ComPtr<IMFTransform> transform;
            hr = activates[i]->ActivateObject(IID_PPV_ARGS(&transform));
            works = SUCCEEDED(hr) ? Boosts(transform.Get()) : Fail("the activate gives no transform", hr);
            transform.Reset();
            activates[i]->ShutdownObject();
        }
        activates[i]->Release();
    }
    CoTaskMemFree(activates);
    if (!found) return Fail("MFTEnumEx does not list the transform", S_FALSE);
    return works;
}

bool PrintMerit()
{
    const auto filters = FiltersInCategory(CLSID_LegacyAmFilterCategory);
    const MapperFilter* filter = Find(filters, CLSID_Ctarn);
    if (filter == nullptr) return Fail("the filter mapper does not list the filter", S_FALSE);
    const FilterData data = ParseFilterData(filter->filterData);
    if (FAILED(data.hr)) return Fail("the filter mapper cannot read the filter's data", data.hr);
    std::printf("filter merit: 0x%08lX\n", static_cast<unsigned long>(data.merit));
    return true;
}

void HoldUntilInputEnds()
{
    std::printf("holding\n");
    std::fflush(stdout);
    while (std::getchar() != EOF) {}
}

}  // namespace

int main(int argc, char** argv)
{
    const bool hold = argc > 1 && std::string(argv[1]) == "--hold";
    ComInit com;
    HRESULT hr = MFStartup(MF_VERSION, MFSTARTUP_FULL);
    if (!com.Ok() || FAILED(hr)) return Fail("COM or Media Foundation did not start", hr) ? 0 : 1;
    bool ok = FindsTheTransform(MFAudioFormat_PCM) && FindsTheTransform(MFAudioFormat_Float);
    PrintModule("transform", L"TarnMF.dll");

    IBaseFilter* filter = nullptr;
    hr = CoCreateInstance(CLSID_Ctarn, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&filter));
    if (FAILED(hr)) ok = Fail("the filter cannot be created", hr);
    PrintModule("filter", L"Tarn.ax");
    if (hold) HoldUntilInputEnds();
    if (filter != nullptr) filter->Release();
    if (!PrintMerit()) ok = false;
    MFShutdown();
    return ok ? 0 : 1;
}
