// An in-place pass-through whose Stop waits until released: a filter stuck
// in Stop, to show that a graph around it does not hang its host.
//
//   tarn::test::StuckInStop* stuck = tarn::test::StuckInStop::Create(release);  // one reference
//   ... a graph with it stops: its Stop waits for SetEvent(release) ...
//
// Linking it gives the program the framework's class table too (empty): a
// program that uses it serves no class of its own.
#pragma once

#include "platform.h"
#include "transform.h"

namespace tarn::test {

class StuckInStop : public CTransInPlaceFilter {
public:
    // Null when it cannot be made.
    static StuckInStop* Create(HANDLE release);
    DECLARE_IUNKNOWN

    HRESULT CheckInputType(const CMediaType* mt) override;
    HRESULT Transform(IMediaSample*) override { return S_OK; }
    STDMETHODIMP Stop() override;

protected:
    StuckInStop(HANDLE release, HRESULT* phr);

private:
    HANDLE m_release;
};

}  // namespace tarn::test
