/*
 * Makes an in-place audio filter whose Stop blocks on an event handle supplied by the test.
 */
#include "stuck_filter.h"

#include <new>

#include "factory.h"

// The framework's class table: a program with this filter serves no class.
CFactoryTemplate g_Templates[1] = {};
// The count of zero is what makes the table empty; the array has one element because C++ allows no
// zero-length array.
int g_cTemplates = 0;

namespace tarn::test {

StuckInStop::StuckInStop(HANDLE release, HRESULT* phr)
    : CTransInPlaceFilter(NAME("Stuck in Stop"), nullptr, GUID_NULL, phr, false), m_release(release)
{}

StuckInStop* StuckInStop::Create(HANDLE release)
{
    HRESULT hr = S_OK;
    auto* filter = new (std::nothrow) StuckInStop(release, &hr);
    if (filter && FAILED(hr)) {
        delete filter;
        return nullptr;
    }
    // The base class starts its count at zero, so this is the caller's reference.
    if (filter) filter->AddRef();
    return filter;
}

HRESULT StuckInStop::CheckInputType(const CMediaType* mt)
{
    return mt->majortype == MEDIATYPE_Audio ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

STDMETHODIMP StuckInStop::Stop()
{
    // The base Stop runs only after the event is signalled.
    WaitForSingleObject(m_release, INFINITE);
    return CTransInPlaceFilter::Stop();
}

}  // namespace tarn::test
